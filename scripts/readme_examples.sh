#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
#
# Runs the README's example session with the programs in BINDIR (default
# build/bin) in a scratch directory and prints it as a terminal shows it (a
# carriage return lets the next text overwrite the line), ready to paste.
# Only the first run shows the banner; each run's exit status follows it.
set -uo pipefail
bin=$(cd "${1:-$(dirname "$0")/../build/bin}" && pwd) || exit 1
magic=$(cd "$(dirname "$0")/../filetype" && pwd)/moxta.magic
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
printf 'Chapter one.\nIt was a dark and stormy night.\n' >ch1.txt
printf 'Chapter two.\nThe night went on, dark and stormy, and then it was day.\n' >ch2.txt
printf 'Read me first.\n' >note.txt

banner=1
run() {
  printf '$ %s\n' "$*"
  PATH=$bin:$PATH "${@//\'/}" | if [ -n "$banner" ]; then cat; else tail -n +5; fi
  echo "[status ${PIPESTATUS[0]}]"
  banner=
}

{
  run moxta a books ch1.txt ch2.txt
  run moxta a -S -C2 solid ch1.txt
  run moxta a solid ch2.txt
  run moxta v books
  run moxta t solid
  run moxta z books note.txt
  run moxta e books.mox "'*.txt'"
  printf '$ file -m /usr/share/moxta/moxta.magic books.mox solid.mox\n'
  file -m "$magic" books.mox solid.mox
} | awk -F '\r' '{
  line = ""
  for (i = 1; i <= NF; i++) line = $i substr(line, length($i) + 1)
  print line
}'
