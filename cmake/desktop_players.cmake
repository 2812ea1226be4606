# The GNOME and KDE players (Linux only). GNOME's speaks D-Bus through sd-bus (libsystemd-dev);
# KDE's speaks KWin's fake-input protocol, generated from the XML that Debian's
# plasma-wayland-protocols package ships (LGPL-2.1-or-later; only the generated glue is linked).
pkg_check_modules(LIBSYSTEMD REQUIRED IMPORTED_TARGET libsystemd)
find_package(PlasmaWaylandProtocols REQUIRED)
verdalo_wayland_protocol(verdalo_input ${PLASMA_WAYLAND_PROTOCOLS_DIR}/fake-input.xml)
target_link_libraries(verdalo_input PUBLIC PkgConfig::LIBSYSTEMD PkgConfig::WAYLAND_CLIENT PkgConfig::XKBCOMMON)
