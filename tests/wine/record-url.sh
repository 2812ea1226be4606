#!/bin/sh
# Stands in for the PC's browser under Wine (the prefix's WineBrowser setting names it): appends
# every URL it is asked to open to $VERDALO_URL_LOG, one per line, and opens nothing.
[ -n "${VERDALO_URL_LOG:-}" ] || exit 0
for url in "$@"; do printf '%s\n' "$url" >>"$VERDALO_URL_LOG"; done
