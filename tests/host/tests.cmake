# Host page suites: Debian's Chromium driven by playwright-core, first against a scripted
# stand-in for the host endpoints, then against the real program.
find_program(VERDALO_NODE node REQUIRED)

add_test(NAME host_page
  COMMAND ${VERDALO_NODE} --test tests/host/crc32.test.js tests/host/host_page.test.js
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
set_tests_properties(host_page PROPERTIES TIMEOUT 600 LABELS browser)

add_test(NAME host_page_program
  COMMAND ${VERDALO_NODE} --test tests/host/host_page_program.test.js
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
set_tests_properties(host_page_program PROPERTIES TIMEOUT 600 LABELS "browser;program"
  ENVIRONMENT "VERDALO_BINARY=$<TARGET_FILE:verdalo>")
