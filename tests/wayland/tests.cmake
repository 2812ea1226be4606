# Wayland players against real compositors running headless, observed by our own window.
include(${CMAKE_CURRENT_LIST_DIR}/observer/observer.cmake)

# Each compositor's suite is wired in its own <name>.test.cmake beside this file.
file(GLOB wayland_suites CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.test.cmake)
foreach(f ${wayland_suites})
  include(${f})
endforeach()

# The pure parts: keymap, record translation, layout and the choice of family.
add_executable(wayland_playback_test ${CMAKE_CURRENT_LIST_DIR}/wayland_playback_test.cpp)
target_link_libraries(wayland_playback_test PRIVATE verdalo_input verdalo_input_wayland PkgConfig::XKBCOMMON
                      GTest::gtest GTest::gtest_main)
add_test(NAME wayland_playback_test COMMAND wayland_playback_test)
set_tests_properties(wayland_playback_test PROPERTIES TIMEOUT 120 LABELS "unit;asan")

# A display with a seat and an output but no input interface, for the "nothing usable" case.
pkg_check_modules(WAYLAND_SERVER REQUIRED IMPORTED_TARGET wayland-server)
add_executable(wayland_bare_compositor ${CMAKE_CURRENT_LIST_DIR}/bare_compositor.c)
target_link_libraries(wayland_bare_compositor PRIVATE PkgConfig::WAYLAND_SERVER)

# wayland_sway: sway 1.7 headless as nobody; the real program with a phone on /ws drives the
# observer; plus the no-display and no-interface cases.
add_test(NAME wayland_sway
  COMMAND node --test --test-concurrency=1 tests/wayland/sway.test.mjs
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
set_tests_properties(wayland_sway PROPERTIES TIMEOUT 300 LABELS "desktops;program"
  ENVIRONMENT "VERDALO_BINARY=$<TARGET_FILE:verdalo>;WAYLAND_OBSERVER=$<TARGET_FILE:wayland_observer>;BARE_COMPOSITOR=$<TARGET_FILE:wayland_bare_compositor>")

# The program on a machine without the desktop libraries (stand-ins that fail to load, found
# first through LD_LIBRARY_PATH): it serves, with input disabled and one line saying why.
add_test(NAME wayland_without_libraries
  COMMAND ${VERDALO_NODE} --test --test-concurrency=1 tests/wayland/without_libraries.test.mjs
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
set_tests_properties(wayland_without_libraries PROPERTIES TIMEOUT 120 LABELS "desktops;program"
  ENVIRONMENT "VERDALO_BINARY=$<TARGET_FILE:verdalo>")
