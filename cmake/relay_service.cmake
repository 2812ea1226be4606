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
verdalo_embed(verdalo_relay_web FILES web/phone/index.html web/phone/style.css web/phone/app.js
  HEADER relay_service/phone_files.h NAMESPACE verdalo::relay_service)

add_executable(verdalo-relay src/relay_main.cpp)
target_link_libraries(verdalo-relay PRIVATE verdalo_relay_service verdalo_relay_web)
target_include_directories(verdalo-relay PRIVATE ${CMAKE_BINARY_DIR}/generated)
