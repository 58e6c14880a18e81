#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every speed measure of the codecs and the archive commands as a ratio to its
# peer, measured side by side in one run:
#   - codecs (tools/mox-codec) on 8 MB of text (/usr/share/doc), C source
#     (/usr/include) and binary (/usr/bin): compress / gzip -6, expand / gzip -d,
#     the run-length codecs / cp;
#   - archives (bin/moxta) of 200 small headers and of one 64 MB file of headers:
#     a -S and a / zip -q, e / unzip -q;
#   - the peak RSS of each moxta program run, and of an extraction of members
#     that expand much (KezRLE).
# A ratio is the peer's time divided by ours: above 1 we are faster.
#
#   bench/compare.sh [BUILD_DIR]        (default: build)
#
# Environment: REPS (runs per figure, the fastest counts; default 3); MOXTA_THREADS
# is passed on (run once with MOXTA_THREADS=1 for the one-core figures); REF=DIR
# names a second build whose streams and archives must equal ours byte for byte.
# Every round trip is checked with cmp.
set -u
cd "$(dirname "$0")/.."
build=${1:-build}
codec=$(realpath "$build/tools/mox-codec" 2>/dev/null)
moxta=$(realpath "$build/bin/moxta" 2>/dev/null)
timed=$(realpath "$build/bench/mox-timed" 2>/dev/null)
reps=${REPS:-3}
ref=${REF:-}
for p in "$codec" "$moxta" "$timed"; do
  [ -x "$p" ] || { echo "compare: $build lacks mox-codec, moxta or mox-timed (build first)" >&2; exit 2; }
done
ref_codec=""
ref_moxta=""
if [ -n "$ref" ]; then
  ref_codec=$(realpath "$ref/tools/mox-codec")
  ref_moxta=$(realpath "$ref/bin/moxta")
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/moxta-compare.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

# ---- Corpus -----------------------------------------------------------------------

size=8000000
find /usr/share/doc -type f \( -name '*.gz' -o -name '*.txt' -o -name 'copyright' \
  -o -name 'README*' -o -name 'NEWS*' \) 2>/dev/null | LC_ALL=C sort | while read -r f; do
  case $f in *.gz) gzip -dc "$f" 2>/dev/null ;; *) cat "$f" 2>/dev/null ;; esac
done | head -c $size > "$work/text"
find /usr/include -type f \( -name '*.h' -o -name '*.c' \) 2>/dev/null | LC_ALL=C sort |
  xargs cat 2>/dev/null | head -c $size > "$work/source"
find /usr/bin -maxdepth 1 -type f 2>/dev/null | LC_ALL=C sort | while read -r f; do
  [ "$(head -c 4 "$f" | od -An -tx1 | tr -d ' ')" = 7f454c46 ] && cat "$f"
done | head -c $size > "$work/binary"

mkdir "$work/small" "$work/large"
find /usr/include -name '*.h' -size -64k -size +0 2>/dev/null | LC_ALL=C sort |
  awk -F/ '!seen[$NF]++' | head -200 | while read -r f; do cp "$f" "$work/small/"; done
find /usr/include -type f -name '*.h' 2>/dev/null | LC_ALL=C sort | xargs cat 2>/dev/null |
  head -c 67108864 > "$work/large/big.h"

# ---- Timing -----------------------------------------------------------------------

# run DIR RSS_FILE COMMAND...: runs COMMAND in DIR (through mox-timed: no shell
# or /usr/bin/time in between, whose few milliseconds would weigh on runs of
# ten), output discarded, its time in nanoseconds into $work/ns.run and its
# peak RSS (KB) into RSS_FILE; fails when the command fails.
run() {
  local dir=$1 rss=$2
  shift 2
  "$timed" "$dir" "$rss" "$@" > "$work/ns.run"
}

# best PREP COMMAND...: the fastest of $reps runs in nanoseconds, PREP (a shell
# command: it removes what the run writes, so that every run makes new files)
# run untimed before each, then sync, so that no run pays for the writing back
# or freeing of what an earlier one left; "fail" when a run fails. The largest
# peak RSS of the runs goes to $work/rss.
best() {
  local prep=$1 best="" r d top=0 kb
  shift
  for ((r = 0; r < reps; r++)); do
    eval "$prep"
    sync
    "$@" || { echo fail; return; }
    d=$(cat "$work/ns.run")
    if [ -z "$best" ] || [ "$d" -lt "$best" ]; then best=$d; fi
    kb=$(tail -1 "$work/rss.run")
    [ "$kb" -gt "$top" ] && top=$kb
  done
  echo "$top" > "$work/rss"
  echo "$best"
}
ratio() {  # PEER_NS OUR_NS
  case "$1$2" in *fail*) echo fail; return ;; esac
  awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'
}
secs() { case $1 in fail) echo fail ;; *) awk -v n="$1" 'BEGIN { printf "%.3f", n / 1e9 }' ;; esac; }

declare -A peak  # program run -> largest peak RSS in KB
note_rss() { local kb; kb=$(cat "$work/rss"); [ "${peak[$1]:-0}" -lt "$kb" ] && peak[$1]=$kb; }

# ---- Codecs -----------------------------------------------------------------------

declare -A cell
kinds="text source binary"
method_name() { case $1 in 0) echo SixPack ;; 1) echo LZHUF ;; 2) echo KezRLE ;; 3) echo KezRLE-2 ;; esac; }

for k in $kinds; do
  f=$work/$k
  cp_ns=$(best "rm -f '$work/copy'" run "$work" "$work/rss.run" cp "$f" "$work/copy")
  gz_c=$(best "rm -f '$work/f.gz'" run "$work" "$work/rss.run" sh -c "gzip -6 -c '$f' > '$work/f.gz'")
  gz_x=$(best "rm -f '$work/f.out'" run "$work" "$work/rss.run" sh -c "gzip -d -c '$work/f.gz' > '$work/f.out'")
  cmp -s "$f" "$work/f.out" || fail "gzip round trip of $k"
  cell[gz,$k]=$(awk -v a="$(stat -c %s "$f")" -v b="$(stat -c %s "$work/f.gz")" \
    'BEGIN { printf "%.2f", a / b }')
  for m in 0 1 2 3; do
    c_ns=$(best "rm -f '$work/m.c'" run "$work" "$work/rss.run" "$codec" $m c "$f" "$work/m.c")
    note_rss "mox-codec $(method_name $m) c"
    x_ns=$(best "rm -f '$work/m.x'" run "$work" "$work/rss.run" "$codec" $m x "$work/m.c" "$work/m.x")
    note_rss "mox-codec $(method_name $m) x"
    cmp -s "$f" "$work/m.x" || fail "$(method_name $m) round trip of $k"
    cell[size$m,$k]=$(awk -v a="$(stat -c %s "$f")" -v b="$(stat -c %s "$work/m.c")" \
      'BEGIN { printf "%.2f", a / b }')
    if [ -n "$ref_codec" ]; then
      "$ref_codec" $m c "$f" "$work/r.c" > /dev/null 2>&1
      cmp -s "$work/m.c" "$work/r.c" || fail "$(method_name $m) stream of $k differs from $ref"
    fi
    if [ $m -le 1 ]; then
      cell[c$m,$k]=$(ratio "$gz_c" "$c_ns")
      cell[x$m,$k]=$(ratio "$gz_x" "$x_ns")
    else
      cell[c$m,$k]=$(ratio "$cp_ns" "$c_ns")
      cell[x$m,$k]=$(ratio "$cp_ns" "$x_ns")
    fi
    if [ $m -eq 0 ]; then
      one=$(MOXTA_THREADS=1 best "rm -f '$work/m1.c'" run "$work" "$work/rss.run" "$codec" 0 c "$f" "$work/m1.c")
      cell[c0one,$k]=$(ratio "$gz_c" "$one")
    fi
  done
done

# ---- Archives ---------------------------------------------------------------------

declare -A arow
fresh() { rm -rf "$work/out" && mkdir "$work/out"; }
for set in small large; do
  src=$work/$set
  files=$(cd "$src" && ls | tr '\n' ' ')
  # shellcheck disable=SC2086
  zip_ns=$(best "rm -f '$work/$set.zip'" run "$src" "$work/rss.run" zip -q "$work/$set.zip" $files)
  unzip_ns=$(best fresh run "$work/out" "$work/rss.run" unzip -q "$work/$set.zip")
  diff -r -q "$src" "$work/out" > /dev/null || fail "unzip of $set"
  for kind in s d; do
    opt=""
    [ $kind = s ] && opt=-S
    arc=$work/$set-$kind.mox
    # shellcheck disable=SC2086
    add_ns=$(best "rm -f '$arc'" run "$src" "$work/rss.run" "$moxta" a $opt "$arc" $files)
    note_rss "moxta a $opt ($set)"
    ext_ns=$(best fresh run "$work/out" "$work/rss.run" "$moxta" e "$arc" '*')
    note_rss "moxta e ($set, $([ $kind = s ] && echo solid || echo distributed))"
    rm -f "$work/out"/*.tmp
    diff -r -q "$src" "$work/out" > /dev/null || fail "moxta e of $set-$kind"
    if [ -n "$ref_moxta" ]; then
      # shellcheck disable=SC2086
      (cd "$src" && rm -f "$work/r.mox" && "$ref_moxta" a $opt "$work/r.mox" $files > /dev/null)
      cmp -s "$arc" "$work/r.mox" || fail "archive $set-$kind differs from $ref"
    fi
    arow[a$kind,$set]="$(ratio "$zip_ns" "$add_ns") $(secs "$add_ns") $(secs "$zip_ns")"
    arow[e$kind,$set]="$(ratio "$unzip_ns" "$ext_ns") $(secs "$ext_ns") $(secs "$unzip_ns")"
  done
done

# Memory where extraction holds the most: thirty members whose packed data is
# small but expands six times over (each goes ahead in memory), and between them
# a large member that the run-length expander splits over the workers.
mkdir "$work/runs" "$work/runs-out"
for i in $(seq -w 0 29); do
  awk -v s="$i" 'BEGIN { srand(s); while (n < 190000) { c = sprintf("%c", 65 + int(rand() * 26));
    r = 40 + int(rand() * 80); for (k = 0; k < r; ++k) printf "%s", c;
    printf "%08d", int(rand() * 1e8); n += r + 8 } }' > "$work/runs/r$i.bin"
done
head -c 6000000 "$work/binary" > "$work/runs/big.bin"
(cd "$work/runs" && "$moxta" a -C2 "$work/runs.mox" r0*.bin r1*.bin big.bin r2*.bin > /dev/null) ||
  fail "moxta a of the runs"
for ((r = 0; r < reps; r++)); do
  rm -f "$work/runs-out"/*
  run "$work/runs-out" "$work/rss" "$moxta" e "$work/runs.mox" || fail "moxta e of the runs"
  note_rss "moxta e (members expanding 6x, KezRLE)"
done
diff -r -q "$work/runs" "$work/runs-out" > /dev/null || fail "moxta e of the runs"

# ---- Table ------------------------------------------------------------------------

echo "compare: $build, fastest of $reps runs, MOXTA_THREADS=${MOXTA_THREADS:-unset}," \
  "$(nproc) cores${ref:+, streams checked against $ref}"
echo "codecs on $size bytes each; ratio = peer time / our time"
printf '%-34s %7s %7s %7s   %s\n' measure text source binary goal
row() {  # LABEL KEY GOAL
  printf '%-34s %7s %7s %7s   %s\n' "$1" "${cell[$2,text]}" "${cell[$2,source]}" \
    "${cell[$2,binary]}" "$3"
}
row "SixPack compress / gzip -6" c0 ">= 3 (all cores)"
row "SixPack compress, 1 thread" c0one ">= 0.8"
row "SixPack expand / gzip -d" x0 ">= 0.8"
row "LZHUF compress / gzip -6" c1 ">= 0.5 text, source; >= 0.8 binary"
row "LZHUF expand / gzip -d" x1 ">= 0.7"
row "KezRLE compress / cp" c2 ">= 0.8"
row "KezRLE expand / cp" x2 ">= 0.8"
row "KezRLE-2 compress / cp" c3 ">= 0.8"
row "KezRLE-2 expand / cp" x3 ">= 0.8"
row "(size ratio: gzip -6)" gz ""
row "(size ratio: SixPack)" size0 ""
row "(size ratio: LZHUF)" size1 ""
echo
printf '%-34s %7s %9s %9s   %s\n' "archive ($(ls "$work/small" | wc -l) small files, 64 MB)" \
  ratio "moxta s" "peer s" goal
arow() {  # LABEL KEY SET GOAL
  # shellcheck disable=SC2086
  printf '%-34s %7s %9s %9s   %s\n' "$1" ${arow[$2,$3]} "$4"
}
arow "a -S, 200 small / zip -q" as small ">= 1.5"
arow "a, 200 small / zip -q" ad small ">= 2.5"
arow "a, one 64 MB / zip -q" ad large ">= 3"
arow "a -S, one 64 MB / zip -q" as large ">= 2.5"
arow "e, 200 small (distributed) / unzip" ed small ">= 1.5"
arow "e, 200 small (solid) / unzip -q" es small ""
arow "e, one 64 MB (distributed) / unzip" ed large ""
arow "e, one 64 MB (solid) / unzip -q" es large ""
echo
echo "peak RSS (KB), size-independent, goal <= 8192 with threads:"
for key in "${!peak[@]}"; do printf '  %-40s %8s\n' "$key" "${peak[$key]}"; done | LC_ALL=C sort

if [ "$failures" -ne 0 ]; then
  echo "compare: $failures check(s) FAILED"
  exit 1
fi
