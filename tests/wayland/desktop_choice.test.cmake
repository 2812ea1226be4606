# Which player `auto` picks for GNOME and KDE sessions, and their VERDALO_INPUT names.
add_executable(desktop_choice_test ${CMAKE_CURRENT_LIST_DIR}/desktop_choice_test.cpp)
target_link_libraries(desktop_choice_test PRIVATE verdalo_input GTest::gtest GTest::gtest_main)
add_test(NAME desktop_choice_test COMMAND desktop_choice_test)
set_tests_properties(desktop_choice_test PROPERTIES TIMEOUT 60 LABELS "unit;asan")
