#!/bin/sh
# Runs a program in a private mount namespace whose /etc/hosts is the given file:
#   with_hosts.sh HOSTS PROGRAM [ARGS...]
# Where no private mount namespace can be made (no privilege, or a chroot whose root is no mount
# point), it says why and exits 77, which CTest counts as skipped; under CI=true that fails.
set -eu
. "$(dirname "$0")/../lib/ci_skip.sh"
hosts=$1
shift
if ! why=$(unshare -m true 2>&1); then
  skip_outside_ci "no private mount namespace here: $why"
fi
if [ ! -e /etc/hosts ]; then
  skip_outside_ci "this system has no /etc/hosts to cover"
fi
exec unshare -m sh -c 'mount --bind "$1" /etc/hosts && shift && exec "$@"' sh "$hosts" "$@"
