# The shipped desktop entry against a real headless KWin with its permission checks on.
add_test(NAME wayland_kde_desktop_entry
  COMMAND ${VERDALO_NODE} --test --test-concurrency=1 tests/wayland/kde_desktop_entry.test.mjs
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
set_tests_properties(wayland_kde_desktop_entry PROPERTIES TIMEOUT 300 LABELS "desktops;program"
  ENVIRONMENT "VERDALO_BINARY=$<TARGET_FILE:verdalo>")
