#!/bin/sh
# Headless Wine for the tests: one Xvfb (-noreset, a free display number), one 64-bit prefix in
# the build folder, and one persistent wineserver started inside that display, so every Windows
# program of a test run shares the same desktop.
#
#   wine-env.sh up STATE PREFIX   make the prefix if it is not there, start Xvfb and wineserver -p
#   wine-env.sh down STATE        wineserver -k, then end the Xvfb started by `up`
#   wine-env.sh run STATE CMD...  run CMD (a Linux command) with the environment of STATE
#   wine-env.sh wine STATE EXE... run the Windows program EXE under wine
#
# STATE is a folder of this run: the display number, the pid of Xvfb and the environment file.
set -eu

kScreen=1280x800x24
kStartSeconds=30

die() { echo "wine-env: $*" >&2; exit 1; }

# The environment every Windows program of the run gets. Without the winedbg override a crash
# would open the debugger and hang; mscoree and mshtml are never needed and never installed.
# VERDALO_WINE_DLL_OVERRIDES adds overrides for one program (a test that takes a DLL away).
write_env() {
  cat >"$1/env" <<ENV
export DISPLAY=:$2
export WINEPREFIX='$3'
export WINEARCH=win64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d\${VERDALO_WINE_DLL_OVERRIDES:+;\$VERDALO_WINE_DLL_OVERRIDES}"
ENV
}

up() {
  state=$1
  prefix=$2
  mkdir -p "$state"
  state=$(cd "$state" && pwd)
  [ -f "$state/env" ] && down "$state" >/dev/null 2>&1 || true
  rm -f "$state/display" "$state/env"
  Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 "$kScreen" \
    3>"$state/display" </dev/null >"$state/xvfb.log" 2>&1 &
  echo $! >"$state/xvfb.pid"
  i=0
  while ! grep -q '[0-9]' "$state/display" 2>/dev/null; do
    kill -0 "$(cat "$state/xvfb.pid")" 2>/dev/null || die "Xvfb did not start: $(cat "$state/xvfb.log")"
    i=$((i + 1))
    [ "$i" -le $((kStartSeconds * 10)) ] || die "Xvfb gave no display number"
    sleep 0.1
  done
  write_env "$state" "$(tr -dc 0-9 <"$state/display")" "$prefix"
  . "$state/env"
  if [ ! -f "$prefix/.verdalo-ready" ]; then
    rm -rf "$prefix"
    mkdir -p "$(dirname "$prefix")"
    wineboot -i </dev/null >"$state/wineboot.log" 2>&1 || die "wineboot -i failed: $(cat "$state/wineboot.log")"
    wineserver -w
    touch "$prefix/.verdalo-ready"
  fi
  # One server for the whole run, started inside the display; then the prefix's own services
  # and the desktop, so that no test pays for them and none of them holds a test's output open.
  wineserver -p </dev/null >/dev/null 2>&1
  wine cmd /c exit </dev/null >/dev/null 2>&1 || die "wine does not run programs"
  # A URL that a program opens goes to record-url.sh, never to a real browser.
  wine reg add 'HKCU\Software\Wine\WineBrowser' /v Browsers /t REG_SZ \
    /d "$(cd "$(dirname "$0")" && pwd)/record-url.sh" /f </dev/null >/dev/null 2>&1 ||
    die "cannot set the prefix's browser"
  echo "wine-env: DISPLAY=$DISPLAY WINEPREFIX=$WINEPREFIX"
}

down() {
  state=$1
  if [ -f "$state/env" ]; then
    . "$state/env"
    wineserver -k </dev/null >/dev/null 2>&1 || true
  fi
  if [ -f "$state/xvfb.pid" ]; then
    pid=$(cat "$state/xvfb.pid")
    # Only the Xvfb this script started: its pid, and only while it still is an Xvfb.
    if [ -n "$pid" ] && grep -q Xvfb "/proc/$pid/cmdline" 2>/dev/null; then
      kill "$pid" 2>/dev/null || true
    fi
    rm -f "$state/xvfb.pid"
  fi
  rm -f "$state/env"
}

[ $# -ge 2 ] || die "usage: wine-env.sh up|down|run|wine STATE ..."
cmd=$1
state=$2
shift 2
case $cmd in
  up) [ $# -eq 1 ] || die "usage: wine-env.sh up STATE PREFIX"; up "$state" "$1" ;;
  down) down "$state" ;;
  run | wine)
    [ -f "$state/env" ] || die "no Wine environment in $state (run 'wine-env.sh up' first)"
    . "$state/env"
    [ "$cmd" = run ] && exec "$@"
    exec wine "$@"
    ;;
  *) die "unknown command $cmd" ;;
esac
