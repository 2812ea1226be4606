# The control-message fuzzer needs clang's libFuzzer; with other compilers it is not built.
# Build with: cmake -DCMAKE_CXX_COMPILER=clang++ ... && ninja control_message_fuzz
# Run with:   ./tests/control_message_fuzz -max_total_time=60
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_executable(control_message_fuzz ${CMAKE_CURRENT_LIST_DIR}/control_message_fuzz.cpp
                 ${CMAKE_SOURCE_DIR}/src/server/control_message.cpp)
  target_include_directories(control_message_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/src
                             ${CMAKE_SOURCE_DIR}/tests)
  target_compile_options(control_message_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(control_message_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(control_message_fuzz PRIVATE verdalo_boost)
endif()
