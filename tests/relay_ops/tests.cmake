# verdalo-relay for those who run it: metrics text, log lines and the stop registry (gtest); node
# suites for /metrics (promtool and a real Prometheus server), the log lines, SIGHUP and SIGTERM
# (openssl s_client, the real program in remote mode); the Debian package (dpkg-deb, lintian,
# systemd-analyze, and its binary serving a room with the unit's command line).
if(TARGET verdalo-relay)
  add_executable(relay_ops_unit ${CMAKE_CURRENT_LIST_DIR}/metrics_format_test.cpp)
  target_link_libraries(relay_ops_unit PRIVATE verdalo_relay_service GTest::gtest GTest::gtest_main)
  add_test(NAME relay_ops_unit COMMAND relay_ops_unit)
  set_tests_properties(relay_ops_unit PROPERTIES TIMEOUT 120 LABELS "unit;asan")

  find_program(VERDALO_NODE node REQUIRED)
  foreach(suite metrics logs signals)
    add_test(NAME relay_ops_${suite}
      COMMAND ${VERDALO_NODE} --test --test-concurrency=1 tests/relay_ops/${suite}.test.mjs
      WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
    set_tests_properties(relay_ops_${suite} PROPERTIES TIMEOUT 600 LABELS program
      ENVIRONMENT "VERDALO_RELAY_BINARY=$<TARGET_FILE:verdalo-relay>;VERDALO_BINARY=$<TARGET_FILE:verdalo>")
  endforeach()
  set_property(TEST relay_ops_metrics relay_ops_signals APPEND PROPERTY LABELS asan)

  add_test(NAME relay_ops_package
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/package.sh ${CMAKE_BINARY_DIR} ${CMAKE_BINARY_DIR}/deb
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
  set_tests_properties(relay_ops_package PROPERTIES TIMEOUT 600 LABELS package)
endif()
