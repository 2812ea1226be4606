# The relay link against the real program (node, a WebSocket relay stand-in) and, in process,
# through Debian's tinyproxy and over TLS with a test CA. The network suite runs in a private
# mount namespace whose /etc/hosts maps relay.example.test to 127.0.0.1.
find_program(VERDALO_NODE node REQUIRED)

add_executable(relay_network_test ${CMAKE_CURRENT_LIST_DIR}/relay_network_test.cpp)
target_link_libraries(relay_network_test PRIVATE verdalo_app verdalo_stub_relay GTest::gtest GTest::gtest_main)
target_include_directories(relay_network_test PRIVATE ${CMAKE_SOURCE_DIR}/tests)

set(relay_hosts ${CMAKE_CURRENT_BINARY_DIR}/relay-test-hosts)
file(WRITE ${relay_hosts} "127.0.0.1 localhost\n127.0.0.1 relay.example.test\n")
add_test(NAME relay_network_test
  COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/with_hosts.sh ${relay_hosts} $<TARGET_FILE:relay_network_test>)
set_tests_properties(relay_network_test PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77 LABELS unit)

add_test(NAME relay_link_program
  COMMAND ${VERDALO_NODE} --test tests/relay/link.test.mjs
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
set_tests_properties(relay_link_program PROPERTIES TIMEOUT 300 LABELS program
  ENVIRONMENT "VERDALO_BINARY=$<TARGET_FILE:verdalo>")

# The relay link of the program through every common proxy form in the proxy variables, each a
# real proxy from Debian on loopback (tinyproxy, stunnel in front of it, microsocks); the
# program and the proxies get their own /etc/hosts.
add_test(NAME relay_proxies
  COMMAND ${VERDALO_NODE} --test --test-concurrency=1 tests/relay/proxies.test.mjs
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
set_tests_properties(relay_proxies PROPERTIES TIMEOUT 600 LABELS program
  ENVIRONMENT "VERDALO_BINARY=$<TARGET_FILE:verdalo>")

# The relay's close frame from a relay stand-in that keeps TCP open: buttons and status at once,
# TCP closed by the program within its teardown bound.
add_test(NAME relay_close_frame_program
  COMMAND ${VERDALO_NODE} --test tests/relay/close_frame.test.mjs
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
set_tests_properties(relay_close_frame_program PROPERTIES TIMEOUT 300 LABELS program
  ENVIRONMENT "VERDALO_BINARY=$<TARGET_FILE:verdalo>")

# The reserved built-in relay said once in the log; runs inside a network namespace of its own.
add_test(NAME relay_dead_default_program
  COMMAND ${VERDALO_NODE} --test tests/relay/dead_default.test.mjs
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
set_tests_properties(relay_dead_default_program PROPERTIES TIMEOUT 300 LABELS program
  ENVIRONMENT "VERDALO_BINARY=$<TARGET_FILE:verdalo>;VERDALO_DEFAULT_RELAY=${VERDALO_DEFAULT_RELAY}")
