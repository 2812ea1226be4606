# The GNOME player under a real headless mutter (with its own D-Bus bus and PipeWire).
add_test(NAME wayland_gnome
  COMMAND ${VERDALO_NODE} --test --test-concurrency=1 tests/wayland/gnome.test.mjs
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
set_tests_properties(wayland_gnome PROPERTIES TIMEOUT 300 LABELS "desktops;program"
  ENVIRONMENT "VERDALO_BINARY=$<TARGET_FILE:verdalo>;WAYLAND_OBSERVER=$<TARGET_FILE:wayland_observer>")
