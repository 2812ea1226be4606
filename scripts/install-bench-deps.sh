#!/usr/bin/env bash
# Installs what `make bench` needs beyond scripts/install-deps.sh; safe to run again.
set -euo pipefail

# matplotlib draws the latency plot (Debian's, called through /usr/bin/python3); valgrind counts
# instructions; the mingw strip measures the stripped verdalo.exe.
packages=(python3-matplotlib binutils-mingw-w64-x86-64 valgrind)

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
