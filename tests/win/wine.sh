#!/bin/sh
# SPDX-License-Identifier: MIT
# wine.sh start|stop BIN: makes the Wine prefix the Windows tests run in
# (BIN/../wine-prefix, as the test harness expects) and keeps its server
# running while they run, or stops that server and everything it runs.
set -eu
action=$1
export WINEPREFIX="$2/../wine-prefix" WINEDEBUG=-all
wine=/usr/lib/wine/wine64
server=/usr/lib/wine/wineserver
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)
[ -x "$server" ] || server=$(command -v wineserver)
if [ "$action" = stop ]; then
  "$server" -k </dev/null >/dev/null 2>&1 || true
  exit 0
fi
# Nothing Wine starts may hold the test runner's output open.
mkdir -p "$WINEPREFIX"
"$server" -p 600 </dev/null >/dev/null 2>&1 || true  # fails when one runs already
"$wine" wineboot </dev/null >/dev/null 2>&1
echo "Wine prefix ready: $WINEPREFIX"
