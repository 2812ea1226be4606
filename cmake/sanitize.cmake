# Sanitizer and fuzzing builds, for every target defined after this file is included.
#   -DVERDALO_SANITIZE=address  AddressSanitizer with UndefinedBehaviorSanitizer, no recovery
#   -DVERDALO_SANITIZE=thread   ThreadSanitizer
#   -DVERDALO_FUZZ=ON           (clang, with address) the fuzz targets, with libFuzzer's coverage
#                               on the libraries they link (tests/fuzz/tests.cmake)
set(VERDALO_SANITIZE "" CACHE STRING "Build everything with a sanitizer: address or thread")
option(VERDALO_FUZZ "Build the libFuzzer targets (clang and VERDALO_SANITIZE=address)" OFF)

if(VERDALO_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(VERDALO_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT VERDALO_SANITIZE STREQUAL "")
  message(FATAL_ERROR "VERDALO_SANITIZE must be address or thread, not '${VERDALO_SANITIZE}'")
endif()

if(VERDALO_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang" OR NOT VERDALO_SANITIZE STREQUAL "address")
    message(FATAL_ERROR "VERDALO_FUZZ needs clang and VERDALO_SANITIZE=address")
  endif()
endif()
