# Wayland client libraries and wayland-scanner (Linux only): the wlroots player and the test
# observer generate their protocol code from XML at build time.
find_package(PkgConfig REQUIRED)
pkg_check_modules(WAYLAND_CLIENT REQUIRED IMPORTED_TARGET wayland-client)
pkg_check_modules(XKBCOMMON REQUIRED IMPORTED_TARGET xkbcommon)
pkg_get_variable(WAYLAND_PROTOCOLS_DIR wayland-protocols pkgdatadir)
if(NOT WAYLAND_PROTOCOLS_DIR)
  message(FATAL_ERROR "wayland-protocols not found: run scripts/install-deps.sh")
endif()
find_program(WAYLAND_SCANNER wayland-scanner REQUIRED)

# Generates the client header and the interface code of one protocol XML into the build tree and
# adds the code to `target` (whose sources may then include "<basename>-client-protocol.h").
function(verdalo_wayland_protocol target xml)
  get_filename_component(base ${xml} NAME_WE)
  set(out ${CMAKE_BINARY_DIR}/wayland-protocols)
  file(MAKE_DIRECTORY ${out})
  add_custom_command(
    OUTPUT ${out}/${base}-client-protocol.h ${out}/${base}-protocol.c
    COMMAND ${WAYLAND_SCANNER} client-header ${xml} ${out}/${base}-client-protocol.h
    COMMAND ${WAYLAND_SCANNER} private-code ${xml} ${out}/${base}-protocol.c
    DEPENDS ${xml}
    COMMENT "wayland-scanner ${base}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out}/${base}-client-protocol.h ${out}/${base}-protocol.c)
  target_include_directories(${target} PRIVATE ${out})
endfunction()
