# What `make dist` hands out (scripts/make-dist.sh): the Windows zip and its checksums, the
# program's Debian package (lintian, its files, its binary serving), and the README's exe figures.
if(TARGET verdalo-relay AND EXISTS ${VERDALO_WIN_BUILD}/verdalo.exe)
  add_test(NAME dist_artefacts
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/dist.sh ${CMAKE_BINARY_DIR} ${VERDALO_WIN_BUILD} ${CMAKE_BINARY_DIR}/dist
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
  set_tests_properties(dist_artefacts PROPERTIES TIMEOUT 600 LABELS package)
endif()

add_test(NAME install_purposes COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/purposes.sh)
set_tests_properties(install_purposes PROPERTIES TIMEOUT 60 LABELS unit)
