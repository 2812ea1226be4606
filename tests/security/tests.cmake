# The pairing token, the room code and the owner secret are compared in constant time everywhere in the sources.
add_test(NAME security_secret_compare
  COMMAND ${CMAKE_COMMAND} -DSRC=${CMAKE_SOURCE_DIR}/src -P ${CMAKE_CURRENT_LIST_DIR}/secret_compare.cmake)
set_tests_properties(security_secret_compare PROPERTIES TIMEOUT 60 LABELS check)
