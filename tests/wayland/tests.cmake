# Wayland players against real compositors running headless, observed by our own window.
include(${CMAKE_CURRENT_LIST_DIR}/observer/observer.cmake)

# Each compositor's suite is wired in its own <name>.test.cmake beside this file.
file(GLOB wayland_suites CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.test.cmake)
foreach(f ${wayland_suites})
  include(${f})
endforeach()

# The pure parts: keymap, record translation, layout and the choice of family.
add_executable(wayland_playback_test ${CMAKE_CURRENT_LIST_DIR}/wayland_playback_test.cpp)
target_link_libraries(wayland_playback_test PRIVATE verdalo_input PkgConfig::XKBCOMMON GTest::gtest GTest::gtest_main)
add_test(NAME wayland_playback_test COMMAND wayland_playback_test)
set_tests_properties(wayland_playback_test PROPERTIES TIMEOUT 120)
