#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Times the archive commands beside zip and tar on the same files, in one run:
#   - 200 small real files (headers from /usr/include),
#   - one 64 MB file (real headers concatenated until 64 MB),
# for `moxta a -S`, `moxta a` and `moxta e` of each archive, `zip -q -9` /
# `unzip -q` and `tar czf` / `tar xzf`. Prints wall time, max RSS and the archive
# size of each step. Usage: bench/archive_bench.sh [BUILD_DIR] [METHOD]
# (METHOD is the -C number, default 0).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
method=${2:-0}
moxta=$(realpath "$build/bin/moxta")
[ -x "$moxta" ] || { echo "no $moxta: build first" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/moxta-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

# 200 headers with distinct base names (members are stored under their last
# path component).
mkdir -p "$work/small" "$work/large"
find /usr/include -name '*.h' -size -64k -size +0 | sort | awk -F/ '!seen[$NF]++' \
  > "$work/list"
head -200 "$work/list" | while read -r f; do cp "$f" "$work/small/"; done
# 64 MB of real text.
find /usr/include -name '*.h' | sort | xargs cat > "$work/seed"
while [ "$(stat -c %s "$work/large/big.h" 2>/dev/null || echo 0)" -lt 67108864 ]; do
  cat "$work/seed" >> "$work/large/big.h"
done
truncate -s 67108864 "$work/large/big.h"
rm "$work/seed"

have_time=0
[ -x /usr/bin/time ] && have_time=1

# step LABEL DIR OUTPUT COMMAND...: runs COMMAND in DIR and prints one line.
step() {
  local label=$1 dir=$2 output=$3
  shift 3
  local t0 t1 rss=-
  t0=$(date +%s.%N)
  if [ $have_time = 1 ]; then
    rss=$(cd "$dir" && /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1)
  else
    (cd "$dir" && "$@" >/dev/null)
  fi
  t1=$(date +%s.%N)
  local size=-
  [ -n "$output" ] && [ -e "$output" ] && size=$(du -sb "$output" | cut -f1)
  printf '%-34s %8.2f s %9s KB max RSS %12s bytes\n' "$label" "$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')" "$rss" "$size"
}

# check DIR_A DIR_B: the extracted files equal the originals.
check() { diff -r -q "$1" "$2" >/dev/null || { echo "MISMATCH between $1 and $2" >&2; exit 1; }; }

for set in small large; do
  src="$work/$set"
  files=$(cd "$src" && ls)
  total=$(find "$src" -type f -printf '%s\n' | awk '{ t += $1 } END { print t }')
  echo "== $set: $(echo "$files" | wc -l) files, $total bytes, method -C$method"
  # shellcheck disable=SC2086
  step "moxta a -S" "$src" "$work/$set-s.mox" "$moxta" a -S -C"$method" "$work/$set-s.mox" $files
  # shellcheck disable=SC2086
  step "moxta a" "$src" "$work/$set-d.mox" "$moxta" a -C"$method" "$work/$set-d.mox" $files
  for kind in s d; do
    out="$work/out-$set-$kind"
    mkdir "$out"
    step "moxta e ($([ $kind = s ] && echo solid || echo distributed))" "$out" "" \
      "$moxta" e "$work/$set-$kind.mox" '*'
    rm -f "$out"/*.tmp
    check "$src" "$out"
  done
  # shellcheck disable=SC2086
  step "zip -q -9" "$src" "$work/$set.zip" zip -q -9 "$work/$set.zip" $files
  mkdir "$work/unzip-$set"
  step "unzip -q" "$work/unzip-$set" "" unzip -q "$work/$set.zip"
  check "$src" "$work/unzip-$set"
  step "tar czf" "$src" "$work/$set.tgz" tar czf "$work/$set.tgz" .
  mkdir "$work/untar-$set"
  step "tar xzf" "$work/untar-$set" "" tar xzf "$work/$set.tgz"
  check "$src" "$work/untar-$set"
done
