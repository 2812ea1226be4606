# The x11 player against a real Xvfb server that each test starts on a free display number.
add_executable(input_x11_test ${CMAKE_CURRENT_LIST_DIR}/input_x11_test.cpp)
target_link_libraries(input_x11_test PRIVATE verdalo_input verdalo_input_x11 verdalo_server PkgConfig::XKBCOMMON
                      GTest::gtest GTest::gtest_main
                      ${X11_LIBRARIES} ${X11_XTest_LIB} ${X11_Xrandr_LIB})
# `auto` loads the X11 module as the program does.
verdalo_serve_desktop_modules(input_x11_test)
add_test(NAME input_x11_test COMMAND input_x11_test)
set_tests_properties(input_x11_test PROPERTIES TIMEOUT 300 LABELS unit)
