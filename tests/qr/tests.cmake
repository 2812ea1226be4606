# QR code and PNG tests: checked against an independent QR library, libpng and zbarimg.
find_package(PNG REQUIRED)
find_library(QRCODEGEN_LIB qrcodegencpp REQUIRED)
find_path(QRCODEGEN_INCLUDE qrcodegen/qrcodegen.hpp REQUIRED)
find_program(ZBARIMG zbarimg)

add_executable(qr_image_test ${CMAKE_CURRENT_LIST_DIR}/qr_image_test.cpp)
target_link_libraries(qr_image_test PRIVATE verdalo_server ${QRCODEGEN_LIB} PNG::PNG GTest::gtest GTest::gtest_main)
target_include_directories(qr_image_test PRIVATE ${QRCODEGEN_INCLUDE})
target_compile_definitions(qr_image_test PRIVATE ZBARIMG="${ZBARIMG}")
add_test(NAME qr_image_test COMMAND qr_image_test)
set_tests_properties(qr_image_test PROPERTIES TIMEOUT 300 LABELS unit)
