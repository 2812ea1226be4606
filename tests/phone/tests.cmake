# Phone page suites (node:test, playwright-core driving /usr/bin/chromium).
# phone_page: the page against a loopback test server that records what it sends.
# phone_e2e: the page served by the built verdalo, input read back from the trace player.
add_test(NAME phone_page
  COMMAND node --test --test-concurrency=1 tests/phone/shell.test.js tests/phone/gestures.test.js
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
set_tests_properties(phone_page PROPERTIES TIMEOUT 1200 LABELS browser)

add_test(NAME phone_e2e
  COMMAND node --test --test-concurrency=1 tests/phone/e2e.test.js
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
set_tests_properties(phone_e2e PROPERTIES TIMEOUT 600 LABELS "browser;program"
  ENVIRONMENT "VERDALO_BINARY=$<TARGET_FILE:verdalo>")

# remote_e2e: the phone page loaded from the real verdalo-relay drives verdalo in remote mode.
add_test(NAME remote_e2e
  COMMAND node --test --test-concurrency=1 tests/phone/remote_e2e.test.js
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
set_tests_properties(remote_e2e PROPERTIES TIMEOUT 600 LABELS "browser;program"
  ENVIRONMENT "VERDALO_BINARY=$<TARGET_FILE:verdalo>;VERDALO_RELAY_BINARY=$<TARGET_FILE:verdalo-relay>")
