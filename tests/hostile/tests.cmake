# Hostile input against the real program on loopback (slow, idle and flooding clients, oversized
# and malformed input, a trace reader that goes away). Bounded: each case stops by itself.
find_program(VERDALO_NODE node REQUIRED)
add_test(NAME hostile_input
  COMMAND ${VERDALO_NODE} --test --test-concurrency=1 tests/hostile/hostile.test.mjs
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
set_tests_properties(hostile_input PROPERTIES TIMEOUT 900 LABELS "hostile;program;asan"
  ENVIRONMENT "VERDALO_BINARY=$<TARGET_FILE:verdalo>")

# The same for the relay service: phones get only control frames, room floods, a host that
# never reads, no room code in the log; attacks on rooms with the real program as host (a second
# host, a half-dead link, guessed codes, one address filling the node); and who may claim a room
# (host sockets as an oracle, pages of other origins in Chromium), unfinished messages pinning
# memory, half-sent requests holding the node.
if(TARGET verdalo-relay)
  add_test(NAME hostile_relay
    COMMAND ${VERDALO_NODE} --test --test-concurrency=1 tests/hostile/relay.test.mjs
            tests/hostile/relay_attacks.test.mjs tests/hostile/relay_claims.test.mjs
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
  set_tests_properties(hostile_relay PROPERTIES TIMEOUT 900 LABELS "hostile;program;asan"
    ENVIRONMENT "VERDALO_RELAY_BINARY=$<TARGET_FILE:verdalo-relay>;VERDALO_BINARY=$<TARGET_FILE:verdalo>")
endif()
