# libFuzzer targets (built with -DVERDALO_FUZZ=ON, clang, ASan and UBSan; see scripts/fuzz.sh).
# Each starts from its seed corpus in tests/fuzz/corpus/<name>/ and writes what it finds new into
# the build tree, never into the source tree. Under CTest each runs for a few seconds.
if(VERDALO_FUZZ)
  set(VERDALO_FUZZ_TEST_SECONDS 5 CACHE STRING "Seconds each fuzz target runs under CTest")
  find_library(QRCODEGEN_LIB qrcodegencpp REQUIRED)
  find_path(QRCODEGEN_INCLUDE qrcodegen/qrcodegen.hpp REQUIRED)
  set(fuzz_names control_message host_body request_target ws_handshake qr_png relay_room)
  # Coverage feedback on the code the fuzz targets can reach: their own sources and the libraries
  # they link. The rest of the build (the relay link, the servers, their Beast instantiations)
  # is never linked into a fuzz target, and instrumenting it would only slow the build.
  foreach(lib verdalo_base verdalo_boost verdalo_protocol verdalo_pairing)
    target_compile_options(${lib} PRIVATE -fsanitize=fuzzer-no-link)
  endforeach()
  set(fuzz_targets)
  foreach(name ${fuzz_names})
    add_executable(${name}_fuzz ${CMAKE_CURRENT_LIST_DIR}/${name}_fuzz.cpp)
    target_include_directories(${name}_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/tests ${QRCODEGEN_INCLUDE})
    target_compile_options(${name}_fuzz PRIVATE -fsanitize=fuzzer-no-link)
    target_link_options(${name}_fuzz PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name}_fuzz PRIVATE verdalo_protocol verdalo_pairing ${QRCODEGEN_LIB} ZLIB::ZLIB)
    if(name STREQUAL "control_message")
      target_link_libraries(${name}_fuzz PRIVATE verdalo_test_json)
    endif()
    if(name STREQUAL "relay_room")
      # Only the pure room query file, not the whole relay service.
      target_sources(${name}_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/src/relay_service/rules/room_query.cpp)
    endif()
    list(APPEND fuzz_targets ${name}_fuzz)
    set(found ${CMAKE_BINARY_DIR}/fuzz/corpus/${name})
    file(MAKE_DIRECTORY ${found} ${CMAKE_BINARY_DIR}/fuzz/artifacts)
    add_test(NAME fuzz_${name}
      COMMAND ${name}_fuzz -max_total_time=${VERDALO_FUZZ_TEST_SECONDS} -timeout=30 -rss_limit_mb=2048
              -print_final_stats=1 -artifact_prefix=${CMAKE_BINARY_DIR}/fuzz/artifacts/${name}-
              ${found} ${CMAKE_CURRENT_LIST_DIR}/corpus/${name})
    set_tests_properties(fuzz_${name} PROPERTIES TIMEOUT 300 LABELS "fuzz;asan" VERDALO_PROGRAMS ${name}_fuzz)
  endforeach()
  add_custom_target(fuzz_targets DEPENDS ${fuzz_targets})
endif()
