# wayland_observer: the fullscreen window that prints what the compositor delivers (JSON lines).
add_executable(wayland_observer ${CMAKE_CURRENT_LIST_DIR}/observer.c)
verdalo_wayland_protocol(wayland_observer ${WAYLAND_PROTOCOLS_DIR}/stable/xdg-shell/xdg-shell.xml)
target_link_libraries(wayland_observer PRIVATE PkgConfig::WAYLAND_CLIENT PkgConfig::XKBCOMMON)
