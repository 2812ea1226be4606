# Wayland players against real compositors running headless, observed by our own window.
include(${CMAKE_CURRENT_LIST_DIR}/observer/observer.cmake)

# Each compositor's suite is wired in its own <name>.test.cmake beside this file.
file(GLOB wayland_suites CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.test.cmake)
foreach(f ${wayland_suites})
  include(${f})
endforeach()
