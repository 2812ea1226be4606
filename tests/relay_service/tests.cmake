# verdalo-relay: known-answer tests of its pure parts (gtest), and node suites that drive the
# real binary with the `ws` client on loopback, over TLS, and behind Debian's nginx.
if(TARGET verdalo-relay)
  foreach(name room_query_test relay_flags_test rate_limiter_test room_registry_test concurrency_test
               relay_routing_test peer_address_test guess_budget_test refusals_test origin_rule_test
               connection_rules_test host_queue_test)
    add_executable(relay_service_${name} ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp)
    target_link_libraries(relay_service_${name} PRIVATE verdalo_relay_service GTest::gtest GTest::gtest_main)
    add_test(NAME relay_service_${name} COMMAND relay_service_${name})
    set_tests_properties(relay_service_${name} PROPERTIES TIMEOUT 120 LABELS "unit;asan")
  endforeach()
  # Many rooms from several client threads; slower under the sanitizers.
  set_tests_properties(relay_service_concurrency_test PROPERTIES TIMEOUT 300)
  set_property(TEST relay_service_concurrency_test APPEND PROPERTY LABELS tsan)

  find_program(VERDALO_NODE node REQUIRED)
  # [test name, suites]
  set(relay_suites
    "relay_service_rooms|forwarding.test.mjs|files.test.mjs|flags.test.mjs"
    "relay_service_limits|limits.test.mjs|keepalive.test.mjs"
    "relay_service_tls|tls.test.mjs"
    "relay_service_nginx|nginx.test.mjs"
    "relay_service_browser|browser.test.mjs")
  foreach(entry ${relay_suites})
    string(REPLACE "|" ";" parts "${entry}")
    list(POP_FRONT parts name)
    list(TRANSFORM parts PREPEND tests/relay_service/)
    add_test(NAME ${name}
      COMMAND ${VERDALO_NODE} --test --test-concurrency=1 ${parts}
      WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
    set_tests_properties(${name} PROPERTIES TIMEOUT 600 LABELS "program;asan"
      ENVIRONMENT "VERDALO_RELAY_BINARY=$<TARGET_FILE:verdalo-relay>")
  endforeach()
  # The Chromium suite is left to the normal build.
  set_tests_properties(relay_service_browser PROPERTIES LABELS "program;browser")
endif()
