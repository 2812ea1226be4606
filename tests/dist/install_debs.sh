#!/usr/bin/env bash
# On a fresh Debian 12, as root: installs the two packages of `make dist` from DIR with apt-get
# (which brings their dependencies), checks that the program's desktop entry and icons are where
# desktops look for them and its manual page is found, starts the installed verdalo and reads its
# host page and phone page over loopback, and runs the installed relay's -help.
# Needs bash only (no node): `SHARED=<dir with the .deb files> ../shared/tools/fresh-debian.sh
# "bash tests/dist/install_debs.sh /root/shared"`.
# usage: tests/dist/install_debs.sh DIR
set -euo pipefail
dir=$(cd "${1:?usage: install_debs.sh DIR}" && pwd)
[ "$(id -u)" -eq 0 ] || { echo "install_debs.sh: run as root" >&2; exit 1; }
fail() { echo "install_debs: $*" >&2; exit 1; }
program=$(ls "$dir"/verdalo_*_amd64.deb | head -1)
relay=$(ls "$dir"/verdalo-relay_*_amd64.deb | head -1)

export DEBIAN_FRONTEND=noninteractive
apt-get update -o DPkg::Lock::Timeout=600 >/dev/null
apt-get install -y -o DPkg::Lock::Timeout=600 "$program" "$relay"

dpkg -s verdalo | grep -q '^Status: install ok installed'
command -v verdalo | grep -qx /usr/bin/verdalo || fail "verdalo is not /usr/bin/verdalo"
verdalo -h 2>&1 | grep -q -- '-relay' || fail "verdalo -h names no -relay"
[ -f /usr/share/applications/verdalo.desktop ] || fail "no desktop entry"
grep -qx 'X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input' /usr/share/applications/verdalo.desktop
grep -qx 'Exec=/usr/bin/verdalo' /usr/share/applications/verdalo.desktop
for s in 16x16 32x32 48x48 256x256; do
  [ -f "/usr/share/icons/hicolor/$s/apps/verdalo.png" ] || fail "no $s icon"
done
[ -f /usr/share/man/man1/verdalo.1.gz ] || fail "no manual page"

# The installed program, with no display: it says why input is off and serves all the same.
log=$(mktemp)
OVELIN_NO_OPEN=1 VERDALO_LANG=en verdalo > "$log" 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  [ "$(grep -c '^=====' "$log")" -ge 2 ] && break
  kill -0 $pid 2>/dev/null || { cat "$log"; fail "verdalo ended"; }
  sleep 0.1
done
cat "$log"
host=$(grep -o 'http://127\.0\.0\.1:[0-9]*/host[^ ]*' "$log" | head -1)
[ -n "$host" ] || fail "the banner names no host page"
port=$(sed 's|http://127.0.0.1:\([0-9]*\)/.*|\1|' <<< "$host")
token=$(grep -o '?k=[A-Za-z0-9_-]*' "$log" | head -1)
status() {  # path: the status line of a GET over loopback
  exec 3<>"/dev/tcp/127.0.0.1/$port"
  printf 'GET %s HTTP/1.1\r\nHost: 127.0.0.1:%s\r\nConnection: close\r\n\r\n' "$1" "$port" >&3
  head -1 <&3 | tr -d '\r'
  exec 3<&-
}
for path in "${host#http://127.0.0.1:"$port"}" "/$token"; do
  line=$(status "$path")
  echo "GET ${path%%\?*}: $line"
  [ "$line" = "HTTP/1.1 200 OK" ] || fail "GET ${path%%\?*} answered $line"
done

dpkg -s verdalo-relay | grep -q '^Status: install ok installed'
/usr/sbin/verdalo-relay -help 2>&1 | grep -q -- '-metrics' || fail "verdalo-relay -help names no -metrics"
echo "install_debs: both packages installed with apt-get; the installed verdalo served its pages"
