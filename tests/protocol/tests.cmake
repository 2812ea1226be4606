# The phone control channel of the real program, driven by the `ws` WebSocket client and raw
# HTTP on loopback, with input read back from the trace player.
find_program(VERDALO_NODE node REQUIRED)

add_test(NAME protocol_phone_channel
  COMMAND ${VERDALO_NODE} --test --test-concurrency=1
    tests/protocol/handshake.test.mjs tests/protocol/channel.test.mjs
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
set_tests_properties(protocol_phone_channel PROPERTIES TIMEOUT 600 LABELS "program;asan;tsan"
  ENVIRONMENT "VERDALO_BINARY=$<TARGET_FILE:verdalo>")
