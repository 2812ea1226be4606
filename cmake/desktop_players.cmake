# The desktop players (Linux only), each in a module the program loads when it first needs that
# player, so the program starts and serves without the desktop libraries:
#   verdalo-input-x11.so      the X11 player            libX11, libXtst, libXrandr (the monitors)
#   verdalo-input-wayland.so  the wlroots and KDE ones  libwayland-client, libxkbcommon (KDE's clipboard
#                                                       through data control, described in our own code)
#   verdalo-input-gnome.so    the GNOME one             libsystemd (sd-bus); libwayland-client and
#                                                       libxkbcommon for the layout's keymap
# Each player is also a static library (verdalo_input_x11, ...), for the tests that drive it
# in-process. A module holds its player only: the input code they share (records, playback,
# keymaps) stays in the program, which exports it to the modules (desktop_module_exports.list).
# GNOME's player speaks D-Bus through sd-bus (libsystemd-dev); KDE's speaks KWin's fake-input
# protocol, generated from the XML that Debian's plasma-wayland-protocols package ships
# (LGPL-2.1-or-later; only the generated glue is linked).
pkg_check_modules(LIBSYSTEMD REQUIRED IMPORTED_TARGET libsystemd)
find_package(PlasmaWaylandProtocols REQUIRED)

set(VERDALO_MODULE_EXPORTS ${CMAKE_CURRENT_LIST_DIR}/desktop_module_exports.list)
set(VERDALO_DESKTOP_MODULES "")

# verdalo_desktop_player(NAME FILE SOURCES source... ENTRY source LIBS lib...): the static
# library NAME of the player's sources (position-independent, linked to LIBS) and the module
# FILE (without ".so") of the entry source, built beside the program.
function(verdalo_desktop_player name file)
  cmake_parse_arguments(P "" "ENTRY" "SOURCES;LIBS" ${ARGN})
  list(TRANSFORM P_SOURCES PREPEND ${CMAKE_SOURCE_DIR}/src/input/)
  add_library(${name} STATIC ${P_SOURCES})
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${P_LIBS})
  add_library(${name}_module MODULE ${CMAKE_SOURCE_DIR}/src/input/${P_ENTRY})
  set_target_properties(${name}_module PROPERTIES PREFIX "" OUTPUT_NAME ${file}
                        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  target_link_libraries(${name}_module PRIVATE ${name})
  set(VERDALO_DESKTOP_MODULES ${VERDALO_DESKTOP_MODULES} ${name}_module PARENT_SCOPE)
endfunction()

verdalo_desktop_player(verdalo_input_x11 verdalo-input-x11
  SOURCES x11_player_x11.cpp ENTRY x11_module_x11.cpp LIBS ${X11_LIBRARIES} ${X11_XTest_LIB}
          ${X11_Xrandr_LIB})
verdalo_desktop_player(verdalo_input_wayland verdalo-input-wayland
  SOURCES wayland_session_wayland.cpp seat_keymap_wayland.cpp wlroots_player_wayland.cpp kde_player_linux.cpp
          kde_keymap_linux.cpp data_control_wayland.cpp
  ENTRY wayland_module_wayland.cpp LIBS PkgConfig::WAYLAND_CLIENT PkgConfig::XKBCOMMON)
# The protocol code, generated from the XML files at build time.
foreach(xml ${CMAKE_SOURCE_DIR}/res/wayland-protocols/wlr-virtual-pointer-unstable-v1.xml
            ${CMAKE_SOURCE_DIR}/res/wayland-protocols/virtual-keyboard-unstable-v1.xml
            ${WAYLAND_PROTOCOLS_DIR}/unstable/xdg-output/xdg-output-unstable-v1.xml
            ${PLASMA_WAYLAND_PROTOCOLS_DIR}/fake-input.xml)
  verdalo_wayland_protocol(verdalo_input_wayland ${xml})
endforeach()
verdalo_desktop_player(verdalo_input_gnome verdalo-input-gnome
  SOURCES gnome_player_linux.cpp gnome_clipboard_linux.cpp ENTRY gnome_module_linux.cpp LIBS PkgConfig::LIBSYSTEMD verdalo_input_wayland)

# Makes `program` serve the modules: they are built with it, found through its run path (the
# build folder; installed, ../lib/verdalo beside its bin folder), and reach the input code it
# exports. All of verdalo_input goes into the program, since only the modules use parts of it.
function(verdalo_serve_desktop_modules program)
  add_dependencies(${program} ${VERDALO_DESKTOP_MODULES})
  set_target_properties(${program} PROPERTIES BUILD_RPATH ${CMAKE_BINARY_DIR}
                        INSTALL_RPATH "\$ORIGIN/../lib/verdalo")
  target_link_options(${program} PRIVATE -Wl,--dynamic-list=${VERDALO_MODULE_EXPORTS})
  set_property(TARGET ${program} APPEND PROPERTY LINK_DEPENDS ${VERDALO_MODULE_EXPORTS})
  target_link_options(${program} PRIVATE LINKER:--whole-archive $<TARGET_FILE:verdalo_input>
                      LINKER:--no-whole-archive)
endfunction()
