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
set_tests_properties(wine_linux_up PROPERTIES FIXTURES_SETUP wine_linux TIMEOUT 300 LABELS wine)
add_test(NAME wine_linux_down COMMAND sh ${wine_env} down ${wine_state})
set_tests_properties(wine_linux_down PROPERTIES FIXTURES_CLEANUP wine_linux TIMEOUT 60 LABELS wine)

# One node suite against the exe: wine_suite(NAME name TIMEOUT s FILES f... [ENV extra] [LOCK resource]).
function(wine_suite)
  cmake_parse_arguments(W "" "NAME;TIMEOUT;ENV;LOCK" "FILES" ${ARGN})
  add_test(NAME ${W_NAME}
    COMMAND ${VERDALO_NODE} --test --test-concurrency=1 ${W_FILES}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
  set(env "${wine_test_env}")
  if(W_ENV)
    string(APPEND env ";${W_ENV}")
  endif()
  set_tests_properties(${W_NAME} PROPERTIES FIXTURES_REQUIRED wine_linux TIMEOUT ${W_TIMEOUT}
    LABELS wine ENVIRONMENT "${env}")
  if(W_LOCK)
    set_tests_properties(${W_NAME} PROPERTIES RESOURCE_LOCK ${W_LOCK})
  endif()
endfunction()

wine_suite(NAME wine_exe TIMEOUT 600 FILES tests/wine/exe.test.mjs)

wine_suite(NAME wine_protocol_phone_channel TIMEOUT 900
  FILES tests/protocol/handshake.test.mjs tests/protocol/channel.test.mjs)

# Remote mode in the exe: the relay link suite against stub relays on loopback.
wine_suite(NAME wine_relay_link_program TIMEOUT 900 FILES tests/relay/link.test.mjs)

# Real input moves the one shared pointer and keyboard focus: nothing else on the desktop.
wine_suite(NAME wine_user32_input TIMEOUT 600 FILES tests/wine/user32.test.mjs LOCK wine_desktop)

# The banner on a console (WriteConsoleW), read from a tmux pane.
wine_suite(NAME wine_console TIMEOUT 300 FILES tests/wine/console.test.mjs)

# Ctrl+C in the console while a phone holds a drag: both buttons are released first.
wine_suite(NAME wine_console_end TIMEOUT 300 FILES tests/wine/console_end.test.mjs)

# The exe's language from the Windows UI language, set through the Unix locale.
wine_suite(NAME wine_lang TIMEOUT 600 FILES tests/lang/wine.test.mjs)

# The suites that dial a TLS relay or change what a dial reads for the whole prefix (the ROOT
# store, the current user's internet settings) hold one lock: one at a time in the shared
# wineserver, none dialling while another has those settings half set.

# DLLs planted beside the exe and an OpenSSL configuration planted at the library's folder are
# never loaded.
wine_suite(NAME wine_planting TIMEOUT 600 FILES tests/wine/planting.test.mjs
  LOCK wine_prefix_settings)


# Remote mode in the exe against the real relay service, over ws:// and over wss:// with a test
# authority added to the prefix's ROOT store for the length of the test.
if(TARGET verdalo-relay)
  wine_suite(NAME wine_relay_service TIMEOUT 600 FILES tests/wine/relay.test.mjs
    ENV "VERDALO_RELAY_BINARY=$<TARGET_FILE:verdalo-relay>" LOCK wine_prefix_settings)
endif()

# Windows' own proxy settings (the current user's connection settings in the prefix's registry)
# carry the link through tinyproxy, or not for a bypassed host; the proxy variables still win.
wine_suite(NAME wine_proxy_settings TIMEOUT 900 FILES tests/wine/proxy_settings.test.mjs
  LOCK wine_prefix_settings)

# The wss:// relay's certificate checked by Windows' chain engine: a test authority in the
# prefix's ROOT store links; a wrong name, an expired certificate and an unknown authority are
# refused. Edits the prefix's ROOT store while it runs.
wine_suite(NAME wine_relay_tls_trust TIMEOUT 900 FILES tests/wine/tls_trust.test.mjs
  LOCK wine_prefix_settings)
