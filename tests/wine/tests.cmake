# verdalo.exe under Wine, driven from Linux: the process end to end, the phone channel suites
# with the trace player, and real user32 input on the Xvfb desktop. They use the cross build in
# VERDALO_WIN_BUILD (scripts/test.sh builds it first) and its Wine prefix; one Xvfb and one
# wineserver serve all of them (fixture "wine_linux").
set(VERDALO_WIN_BUILD ${CMAKE_SOURCE_DIR}/build-win CACHE PATH "The cross build holding verdalo.exe")
find_program(VERDALO_NODE node REQUIRED)

set(wine_env ${CMAKE_CURRENT_LIST_DIR}/wine-env.sh)
set(wine_state ${CMAKE_BINARY_DIR}/wine-run)
set(win_exe ${VERDALO_WIN_BUILD}/verdalo.exe)
# VERDALO_BINARY as a command line: the launcher execs wine, which keeps the pid.
set(wine_binary "${wine_env} wine ${wine_state} ${win_exe}")
set(wine_test_env "VERDALO_BINARY=${wine_binary};VERDALO_WINE_STATE=${wine_state};VERDALO_WIN_BUILD=${VERDALO_WIN_BUILD}")

add_test(NAME wine_linux_up COMMAND sh ${wine_env} up ${wine_state} ${VERDALO_WIN_BUILD}/wineprefix)
set_tests_properties(wine_linux_up PROPERTIES FIXTURES_SETUP wine_linux TIMEOUT 300)
add_test(NAME wine_linux_down COMMAND sh ${wine_env} down ${wine_state})
set_tests_properties(wine_linux_down PROPERTIES FIXTURES_CLEANUP wine_linux TIMEOUT 60)

add_test(NAME wine_exe
  COMMAND ${VERDALO_NODE} --test --test-concurrency=1 tests/wine/exe.test.mjs
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
set_tests_properties(wine_exe PROPERTIES FIXTURES_REQUIRED wine_linux TIMEOUT 600
  ENVIRONMENT "${wine_test_env}")

add_test(NAME wine_protocol_phone_channel
  COMMAND ${VERDALO_NODE} --test --test-concurrency=1
    tests/protocol/handshake.test.mjs tests/protocol/channel.test.mjs
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
set_tests_properties(wine_protocol_phone_channel PROPERTIES FIXTURES_REQUIRED wine_linux TIMEOUT 900
  ENVIRONMENT "${wine_test_env}")

# Remote mode in the exe: the relay link suite against stub relays on loopback.
add_test(NAME wine_relay_link_program
  COMMAND ${VERDALO_NODE} --test --test-concurrency=1 tests/relay/link.test.mjs
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
set_tests_properties(wine_relay_link_program PROPERTIES FIXTURES_REQUIRED wine_linux TIMEOUT 900
  ENVIRONMENT "${wine_test_env}")

# Real input moves the one shared pointer and keyboard focus: nothing else on the desktop.
add_test(NAME wine_user32_input
  COMMAND ${VERDALO_NODE} --test --test-concurrency=1 tests/wine/user32.test.mjs
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
set_tests_properties(wine_user32_input PROPERTIES FIXTURES_REQUIRED wine_linux TIMEOUT 600
  RESOURCE_LOCK wine_desktop ENVIRONMENT "${wine_test_env}")

# The banner on a console (WriteConsoleW), read from a tmux pane.
add_test(NAME wine_console
  COMMAND ${VERDALO_NODE} --test --test-concurrency=1 tests/wine/console.test.mjs
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
set_tests_properties(wine_console PROPERTIES FIXTURES_REQUIRED wine_linux TIMEOUT 300
  ENVIRONMENT "${wine_test_env}")

# Ctrl+C in the console while a phone holds a drag: both buttons are released first.
add_test(NAME wine_console_end
  COMMAND ${VERDALO_NODE} --test --test-concurrency=1 tests/wine/console_end.test.mjs
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
set_tests_properties(wine_console_end PROPERTIES FIXTURES_REQUIRED wine_linux TIMEOUT 300
  ENVIRONMENT "${wine_test_env}")

# DLLs planted beside the exe and an OpenSSL configuration planted at the library's folder are
# never loaded.
add_test(NAME wine_planting
  COMMAND ${VERDALO_NODE} --test --test-concurrency=1 tests/wine/planting.test.mjs
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
set_tests_properties(wine_planting PROPERTIES FIXTURES_REQUIRED wine_linux TIMEOUT 600
  ENVIRONMENT "${wine_test_env}")

# Remote mode in the exe against the real relay service, over ws:// and over wss:// with a test
# authority added to the prefix's ROOT store for the length of the test.
if(TARGET verdalo-relay)
  add_test(NAME wine_relay_service
    COMMAND ${VERDALO_NODE} --test --test-concurrency=1 tests/wine/relay.test.mjs
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
  set_tests_properties(wine_relay_service PROPERTIES FIXTURES_REQUIRED wine_linux TIMEOUT 600
    ENVIRONMENT "${wine_test_env};VERDALO_RELAY_BINARY=$<TARGET_FILE:verdalo-relay>")
endif()
