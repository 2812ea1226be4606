# The KDE player under a real headless KWin (with its own D-Bus bus).
add_test(NAME wayland_kde
  COMMAND ${VERDALO_NODE} --test --test-concurrency=1 tests/wayland/kde.test.mjs
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
set_tests_properties(wayland_kde PROPERTIES TIMEOUT 300 LABELS "desktops;program"
  ENVIRONMENT "VERDALO_BINARY=$<TARGET_FILE:verdalo>;WAYLAND_OBSERVER=$<TARGET_FILE:wayland_observer>")

# The keymap index of the KDE player against layouts compiled by xkbcommon.
add_executable(kde_keymap_test ${CMAKE_CURRENT_LIST_DIR}/kde_keymap_test.cpp)
target_link_libraries(kde_keymap_test PRIVATE verdalo_input verdalo_input_wayland GTest::gtest GTest::gtest_main)
add_test(NAME kde_keymap_test COMMAND kde_keymap_test)
set_tests_properties(kde_keymap_test PROPERTIES TIMEOUT 60 LABELS "unit;asan")
