#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checksum throughput beside cksum on the same file, in the same run.
# Usage: bench/checksum_bench.sh [BUILD_DIR] [SIZE_MB]
set -euo pipefail
build=${1:-build}
size_mb=${2:-200}
tool="$build/bench/mox-checksum"
[ -x "$tool" ] || { echo "build $tool first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
file="$work/data"
# Real bytes: binaries and libraries of the system, repeated up to the size.
: > "$file"
while [ "$(stat -c %s "$file")" -lt $((size_mb * 1048576)) ]; do
  cat /usr/bin/* 2>/dev/null | head -c $((size_mb * 1048576)) >> "$file" || true
done
truncate -s $((size_mb * 1048576)) "$file"
cat "$file" > /dev/null  # warm the page cache for both tools

seconds() {  # best of three wall-clock times of "$@"
  local best=
  for _ in 1 2 3; do
    local t0 t1
    t0=$(date +%s.%N); "$@" > /dev/null; t1=$(date +%s.%N)
    local t; t=$(echo "$t1 - $t0" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then best=$t; fi
  done
  echo "$best"
}

ours=$(seconds "$tool" "$file")
theirs=$(seconds cksum "$file")
printf '%-14s %8.1f MB/s\n' "mox-checksum" "$(echo "$size_mb / $ours" | bc -l)"
printf '%-14s %8.1f MB/s\n' "cksum" "$(echo "$size_mb / $theirs" | bc -l)"
