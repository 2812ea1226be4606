# Black-box suites of the real program: its process (banner, flags, quit), its router over real
# HTTP on loopback, runs inside network namespaces that the suites make (skipped where
# namespaces cannot be made, except under CI=true, where that fails), the owner secret against
# another account of the PC (the same rule for setpriv and root), and the status members.
find_program(VERDALO_NODE node REQUIRED)

foreach(suite process router netns owner status_members)
  add_test(NAME system_${suite}
    COMMAND ${VERDALO_NODE} --test tests/system/${suite}.test.mjs
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
  set_tests_properties(system_${suite} PROPERTIES TIMEOUT 600 LABELS program
    ENVIRONMENT "VERDALO_BINARY=$<TARGET_FILE:verdalo>;VERDALO_DEFAULT_RELAY=${VERDALO_DEFAULT_RELAY}")
endforeach()
# The process and the router also under ASan+UBSan (the namespace suite needs privileges the
# sanitizer run does not assume).
set_property(TEST system_process system_router APPEND PROPERTY LABELS asan)
