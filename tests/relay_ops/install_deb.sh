#!/usr/bin/env bash
# On a fresh Debian 12, as root: installs the built package with apt-get (which brings its
# dependencies), checks what the installation made, and starts the installed binary with the
# unit's command line and the default configuration to see it serve a room.
# usage (from the repository, after the build and npm ci): tests/relay_ops/install_deb.sh [OUT_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
out=${1:-$root/build/deb}
[ "$(id -u)" -eq 0 ] || { echo "install_deb.sh: run as root" >&2; exit 1; }

deb=$(ls "$out"/verdalo-relay_*_amd64.deb 2>/dev/null | head -1)
[ -n "$deb" ] || deb=$(bash "$root/scripts/make-deb.sh" "$root/build" "$out")
export DEBIAN_FRONTEND=noninteractive
apt-get install -y -o DPkg::Lock::Timeout=600 "$(cd "$(dirname "$deb")" && pwd)/$(basename "$deb")"

dpkg -s verdalo-relay | grep -q '^Status: install ok installed'
[ -x /usr/sbin/verdalo-relay ]
getent group verdalo-relay >/dev/null
[ -f /lib/systemd/system/verdalo-relay.service ]
grep -q '^VERDALO_RELAY_OPTS=' /etc/default/verdalo-relay
/usr/sbin/verdalo-relay -help 2>&1 | grep -q -- '-metrics'
man -w verdalo-relay >/dev/null 2>&1 || [ -f /usr/share/man/man8/verdalo-relay.8.gz ]
bash "$here/serve_with_unit.sh" /
echo "install_deb.sh: installed with apt-get, and the installed relay served a room"
