# verdalo-relay, the relay service of remote mode: its library, its own copy of the phone page
# files and the executable. Linux only; the Windows cross build skips it.
if(WIN32)
  return()
endif()

# Its TLS comes with verdalo_boost (src/boost_impl/asio_ssl.cpp, linked to OpenSSL).
verdalo_library(verdalo_relay_service src/relay_service)
# Its rooms: the pure admission rules, the rooms, the network side and what operators see.
foreach(sub rules rooms net ops)
  verdalo_sources(relay_sub_srcs src/relay_service/${sub})
  target_sources(verdalo_relay_service PRIVATE ${relay_sub_srcs})
endforeach()
target_link_libraries(verdalo_relay_service PUBLIC verdalo_base verdalo_protocol verdalo_transport
                      verdalo_boost)
# verdalo_version.h, for the version in the start-up line.
target_include_directories(verdalo_relay_service PRIVATE ${CMAKE_BINARY_DIR}/generated)

# The phone page's three files, embedded for the service under its own namespace.
set(RELAY_WEB_FILES web/phone/index.html web/phone/style.css web/phone/app.js)
set(relay_web_deps)
foreach(f ${RELAY_WEB_FILES})
  list(APPEND relay_web_deps ${CMAKE_SOURCE_DIR}/${f})
endforeach()
string(REPLACE ";" "|" relay_web_list "${RELAY_WEB_FILES}")
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/relay_phone_files.cpp
  COMMAND ${CMAKE_COMMAND} -DSRC=${CMAKE_SOURCE_DIR} -DOUT=${CMAKE_BINARY_DIR}/relay_phone_files.cpp
          "-DFILES=${relay_web_list}" -DHEADER=relay_service/phone_files.h
          -DNAMESPACE=verdalo::relay_service -P ${CMAKE_SOURCE_DIR}/cmake/embed.cmake
  DEPENDS ${relay_web_deps} ${CMAKE_SOURCE_DIR}/cmake/embed.cmake
  COMMENT "Embedding the phone page for verdalo-relay"
  VERBATIM)
add_library(verdalo_relay_web STATIC ${CMAKE_BINARY_DIR}/relay_phone_files.cpp)
target_include_directories(verdalo_relay_web PUBLIC ${CMAKE_SOURCE_DIR}/src)

add_executable(verdalo-relay src/relay_main.cpp)
target_link_libraries(verdalo-relay PRIVATE verdalo_relay_service verdalo_relay_web)
