#!/bin/sh
# Runs a program in a private mount namespace whose /etc/hosts is the given file:
#   with_hosts.sh HOSTS PROGRAM [ARGS...]
# Where no private mount namespace can be made (no privilege, or a chroot whose root is no mount
# point), it says why and exits 77, which CTest counts as skipped.
set -eu
hosts=$1
shift
if ! why=$(unshare -m true 2>&1); then
  echo "skipped: no private mount namespace here: $why"
  exit 77
fi
if [ ! -e /etc/hosts ]; then
  echo "skipped: this system has no /etc/hosts to cover"
  exit 77
fi
exec unshare -m sh -c 'mount --bind "$1" /etc/hosts && shift && exec "$@"' sh "$hosts" "$@"
