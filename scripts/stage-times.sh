# Stage times of a script run, sourced by scripts/test.sh and scripts/sanitize.sh.
#   stage_begin FILE    start the run's table in FILE, unless a calling script already did
#   stage NAME CMD...   run CMD and add a row NAME with its seconds (marked failed on failure)
#   stage_end           print the table and the total, if this script began it
# The table is Markdown, so a run's file can go into the README as it is.

stage_owner=0

stage_begin() {  # file
  if [ -z "${VERDALO_STAGE_TIMES:-}" ]; then
    export VERDALO_STAGE_TIMES=$1 VERDALO_STAGE_START=$SECONDS
    stage_owner=1
    mkdir -p "$(dirname "$VERDALO_STAGE_TIMES")"
    : >"$VERDALO_STAGE_TIMES.rows"
    # A failed stage ends the run early (set -e); its table is still printed.
    trap stage_end EXIT
  fi
}

stage() {  # name, command...
  local name=$1 start=$SECONDS rc=0
  shift
  "$@" || rc=$?
  local mark=""
  [ "$rc" -eq 0 ] || mark=" (failed, exit $rc)"
  printf '| %s%s | %d:%02d |\n' "$name" "$mark" $(((SECONDS - start) / 60)) $(((SECONDS - start) % 60)) \
    >>"$VERDALO_STAGE_TIMES.rows"
  return "$rc"
}

stage_end() {
  [ "$stage_owner" = 1 ] || return 0
  stage_owner=0
  local total=$((SECONDS - VERDALO_STAGE_START))
  {
    echo "Stage times of \`$(basename "$0")\`, $(date -u '+%F %H:%M') UTC, $(nproc) cores:"
    echo
    echo "| Stage | Time (m:ss) |"
    echo "|---|---:|"
    cat "$VERDALO_STAGE_TIMES.rows"
    printf '| **total** | **%d:%02d** |\n' $((total / 60)) $((total % 60))
  } >"$VERDALO_STAGE_TIMES"
  rm -f "$VERDALO_STAGE_TIMES.rows"
  echo
  cat "$VERDALO_STAGE_TIMES"
  echo "(also in $VERDALO_STAGE_TIMES)"
}
