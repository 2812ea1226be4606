# The languages: the program's choice and texts (banner, usage, flag errors) under each locale
# setting, the pages' tables, and both pages in Chromium under the en-US and zh-CN locales.
find_program(VERDALO_NODE node REQUIRED)

add_test(NAME lang_program
  COMMAND ${VERDALO_NODE} --test tests/lang/program.test.mjs tests/lang/page_tables.test.mjs
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
set_tests_properties(lang_program PROPERTIES TIMEOUT 300 LABELS "program"
  ENVIRONMENT "VERDALO_BINARY=$<TARGET_FILE:verdalo>")

add_test(NAME lang_pages
  COMMAND ${VERDALO_NODE} --test tests/lang/pages.test.mjs
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
set_tests_properties(lang_pages PROPERTIES TIMEOUT 600 LABELS "program;browser"
  ENVIRONMENT "VERDALO_BINARY=$<TARGET_FILE:verdalo>")
