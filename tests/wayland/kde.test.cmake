# The KDE player under a real headless KWin (with its own D-Bus bus).
add_test(NAME wayland_kde
  COMMAND ${VERDALO_NODE} --test --test-concurrency=1 tests/wayland/kde.test.mjs
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
set_tests_properties(wayland_kde PROPERTIES TIMEOUT 300
  ENVIRONMENT "VERDALO_BINARY=$<TARGET_FILE:verdalo>;WAYLAND_OBSERVER=$<TARGET_FILE:wayland_observer>")
