#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks that two builds write and read the same streams, byte for byte: every
# method, both directions, on generated inputs (empty and tiny files, every byte
# value, runs, alike lines, sizes around the windows and index blocks, inputs long
# enough for the code counts to wrap) and on real files; and damaged and cut
# streams expand to the same bytes with the same status.
#
#   bench/same_streams.sh NEW_BUILD REF_BUILD [METHODS]    (default methods: 0 1 2 3)
#
# Environment: MOXTA_THREADS is passed on; KEEP=1 keeps the inputs of failures in
# the work directory (printed).
set -u
new=$(realpath "$1/tools/mox-codec")
ref=$(realpath "$2/tools/mox-codec")
methods=${3:-0 1 2 3}
work=$(mktemp -d "${TMPDIR:-/tmp}/moxta-same.XXXXXX")
[ "${KEEP:-0}" = 1 ] || trap 'rm -rf "$work"' EXIT
in=$work/in
mkdir -p "$in"
failures=0
checked=0

# ---- Inputs -----------------------------------------------------------------------

rep() { local n=$1 s=$2; yes "$s" 2>/dev/null | tr -d '\n' | head -c "$n"; }
prose() {  # SIZE SEED: lines of words, many repeats at every distance
  awk -v n="$1" -v seed="$2" 'BEGIN {
    split("the archive window of a member is copied into library solid and checksum tree count byte stream to when distance with file", w, " ")
    srand(seed); t = 0
    while (t < n) { k = 4 + int(rand() * 9); line = ""
      for (i = 0; i < k; i++) { line = line (i ? " " : "") w[1 + int(rand() * 22)]
        if (rand() < 0.15) line = line int(rand() * 1000) }
      print line "."; t += length(line) + 2 } }' | head -c "$1"
}
records() { awk -v n="$1" 'BEGIN { for (i = 0; t < n; i++) { s = sprintf("record %05d: status ok, value=%d", i, (i * 37) % 101); print s; t += length(s) + 1 } }' | head -c "$1"; }
allbytes() { for r in 1 2 3; do awk 'BEGIN { for (i = 0; i < 256; i++) printf "%c", i }' | LC_ALL=C cat; done; }
realbin() { find /usr/bin -maxdepth 1 -type f -size +100k | LC_ALL=C sort | head -n 3 | xargs cat 2>/dev/null | head -c "$1"; }
headers() { find /usr/include -type f -name '*.h' | LC_ALL=C sort | xargs cat 2>/dev/null | head -c "$1"; }

export LC_ALL=C
: > "$in/empty"
for n in 1 2 3 4 5 66 67 68 100; do prose "$n" 1 > "$in/prose$n"; done
printf '\x00' > "$in/zero1"
printf '\xff\x80\x00\x01' > "$in/high4"
allbytes > "$in/allbytes"
awk 'BEGIN { for (i = 0; i < 256; i++) for (j = 0; j < 300; j++) printf "%c", i }' > "$in/runs-every-value"
{ rep 20000 x; head -c 300 /dev/zero; printf ab; rep 3000 y; } > "$in/runs"
head -c 150000 /dev/zero > "$in/zeros150k"
head -c 1100000 /dev/zero > "$in/zeros1m"
{ head -c 150000 /dev/zero; prose 200000 13; } > "$in/zeros-then-prose"
head -c 100000 /dev/urandom > "$in/random100k"
head -c 1000000 /dev/urandom > "$in/random1m"
{ for i in 1 2 3 4 5 6 7 8 9 10 11 12; do echo "the same line of text"; done; prose 60000 10; } > "$in/alike-then-prose"
yes "the same line of text" | head -c 300000 > "$in/alike300k"
records 2000000 > "$in/records2m"
prose 300000 3 > "$in/prose300k"
prose 3000000 4 > "$in/prose3m"
{ head -c 500 /dev/urandom; prose 40000 6; } > "$in/binary-head"
# Sizes around the window (21903), the index blocks (16384) and the ring.
for n in 21900 21903 21906 43806 16383 16384 16385 16386 16387 32767 32768 32770 65535 65536 65537 65539 131074; do
  headers "$n" > "$in/headers$n"
done
for n in 16385 21904 65538 300001; do realbin "$n" > "$in/bin$n"; done
prose 2000000 11 | rev > "$in/prose-rev"
{ prose 60000 7; prose 60000 7 | rev; } > "$in/mirrored"
headers 8000000 > "$in/headers8m"
realbin 8000000 > "$in/bin8m"

# ---- Checks -----------------------------------------------------------------------

fail() {
  echo "DIFFERS: $*"
  failures=$((failures + 1))
}

# same_expand METHOD STREAM NAME: both builds expand STREAM alike (bytes, status, messages).
same_expand() {
  local m=$1 s=$2 name=$3 sn sr
  "$new" "$m" x "$s" "$work/xn" > "$work/on" 2> "$work/en"
  sn=$?
  "$ref" "$m" x "$s" "$work/xr" > "$work/or" 2> "$work/er"
  sr=$?
  checked=$((checked + 1))
  [ $sn = $sr ] || fail "method $m expand status of $name: $sn vs $sr"
  cmp -s "$work/xn" "$work/xr" || fail "method $m expanded bytes of $name"
  cmp -s "$work/on" "$work/or" && cmp -s "$work/en" "$work/er" || fail "method $m messages of $name"
}

# Damaged copies of a stream: cut at a few places, bits flipped.
damage() {
  local s=$1 size
  size=$(stat -c %s "$s")
  [ "$size" -gt 0 ] || return
  head -c $((size - 1)) "$s" > "$work/d.cut1"
  head -c $((size / 2)) "$s" > "$work/d.half"
  cp "$s" "$work/d.flip"
  local k at
  for k in 1 2 3; do
    at=$(( (size * k / 4) ))
    printf '\x5a' | dd of="$work/d.flip" bs=1 seek="$at" conv=notrunc status=none
  done
}

for m in $methods; do
  for f in "$in"/*; do
    name=$(basename "$f")
    "$new" "$m" c "$f" "$work/cn" > /dev/null 2>&1
    "$ref" "$m" c "$f" "$work/cr" > /dev/null 2>&1
    checked=$((checked + 1))
    if ! cmp -s "$work/cn" "$work/cr"; then
      fail "method $m stream of $name"
      [ "${KEEP:-0}" = 1 ] && cp "$f" "$work/failed-m$m-$name"
      continue
    fi
    same_expand "$m" "$work/cr" "$name"
    cmp -s "$work/xn" "$f" || fail "method $m round trip of $name"
    # The decoder also sees every input file as a stream, and damaged streams.
    [ "$(stat -c %s "$f")" -le 2000000 ] && same_expand "$m" "$f" "$name as a stream"
    damage "$work/cr"
    for d in "$work"/d.*; do [ -e "$d" ] && same_expand "$m" "$d" "$name ($(basename "$d"))"; done
    rm -f "$work"/d.*
  done
done
echo "same_streams: $checked comparisons, $failures differences"
[ "$failures" -eq 0 ]
