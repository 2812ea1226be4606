#!/usr/bin/env bash
# Installs every Debian package the build and the tests need; safe to run again.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libboost1.81-dev zlib1g-dev libssl-dev
  libx11-dev libxtst-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev
  xvfb x11-utils xdotool iproute2
  libqrcodegencpp-dev libpng-dev zbar-tools fonts-wqy-microhei
  chromium
  wine wine64 tmux
  openssl nginx-light
  clang libclang-rt-14-dev
  tinyproxy stunnel4 microsocks dpkg-dev ccache
  prometheus lintian systemd
)

# Wayland: client library, wayland-scanner, the stable protocols and xkbcommon for the build;
# sway (a wlroots compositor, run headless) and wev (a second opinion) for the tests.
packages+=(libwayland-dev libwayland-bin wayland-protocols libxkbcommon-dev sway wev)

# GNOME and KDE players: sd-bus (libsystemd-dev) for mutter's D-Bus interfaces and KWin's
# fake-input XML (plasma-wayland-protocols) for the build; mutter with PipeWire, and KWin, run
# headless by the tests on a bus of their own (dbus-daemon); about 35 s and 70 s of install time.
packages+=(libsystemd-dev plasma-wayland-protocols mutter pipewire kwin-wayland dbus-daemon)

# A fresh Debian 12 has neither make (for the `make run`/`make test` short forms) nor the
# certificate authorities that npm needs for its registry.
packages+=(make ca-certificates)

# The sources of the zh_CN and en_US locales, which the Wine suites compile with localedef into a
# folder of their own (LOCPATH): Wine takes the Windows UI language from the Unix locale only
# when that locale exists, and a fresh Debian has only C and POSIX.
packages+=(locales)

# Node.js may come from outside Debian (it does on the build machines); take Debian's only when none is there.
# The test tools work on Node.js 18 (Debian 12's) and later.
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -o DPkg::Lock::Timeout=600
  $sudo apt-get install -y --no-install-recommends -o DPkg::Lock::Timeout=600 "${missing[@]}"
fi

node_major=$(node -p 'process.versions.node.split(".")[0]')
if [ "$node_major" -lt 18 ]; then
  echo "install-deps: Node.js $(node --version) is too old; the tests need Node.js 18 or later" >&2
  exit 1
fi
# A static OpenSSL for the Windows cross build, made once per machine from Debian's source package
# (scripts/test.sh runs it as a stage of its own).
[ "${VERDALO_SKIP_OPENSSL_MINGW:-0}" = 1 ] || bash "$(dirname "$0")/build-openssl-mingw.sh"
