#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Codec throughput and compression ratio on real files, beside gzip -6 / gzip -d
# and cp of the same file in the same run.
#
#   bench/codec_bench.sh [BUILD_DIR]     (default: build; uses BUILD_DIR/tools/mox-codec)
#
# Environment: REPS (runs per measurement, the fastest counts; default 3),
# TEXT_MB / HEADERS_MB (size of the gathered text and header files; default 4).
# Speeds are MB/s (10^6 bytes) of uncompressed data in both directions; "ratio" is
# original size / compressed size; "vs gzip" and "vs cp" divide a codec's speed by
# theirs. Every round trip is checked with cmp.
set -u

build=${1:-build}
codec=$build/tools/mox-codec
reps=${REPS:-3}
text_mb=${TEXT_MB:-4}
headers_mb=${HEADERS_MB:-4}
if [ ! -x "$codec" ]; then
  echo "codec_bench: $codec not found (build first, or give the build directory)" >&2
  exit 2
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/codec-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# ---- Inputs -------------------------------------------------------------------

gather_text() {  # documentation and manual pages, plain or gzipped, in a fixed order
  local limit=$((text_mb * 1000000))
  {
    find /usr/share/doc /usr/share/man -type f \( -name '*.gz' -o -name '*.txt' -o -name 'copyright' \
      -o -name 'README*' -o -name '*.[0-9]' \) 2>/dev/null | LC_ALL=C sort | while read -r f; do
      case $f in
        *.gz) gzip -dc "$f" 2>/dev/null ;;
        *) cat "$f" 2>/dev/null ;;
      esac
    done
  } | head -c "$limit" > "$work/text"
}

gather_headers() {
  local limit=$((headers_mb * 1000000))
  find /usr/include -type f -name '*.h' 2>/dev/null | LC_ALL=C sort | xargs cat 2>/dev/null |
    head -c "$limit" > "$work/headers"
}

pick_binary() {
  local f
  for f in /usr/bin/cmake /usr/bin/gdb /usr/bin/python3; do
    if [ -f "$f" ] && [ "$(head -c 4 "$f" | od -An -c | tr -d ' ')" = '177ELF' ]; then
      cp "$f" "$work/binary"
      echo "$f"
      return
    fi
  done
  f=$(find /usr/lib -type f -name '*.so*' -size +4M 2>/dev/null | LC_ALL=C sort | head -n 1)
  [ -n "$f" ] && cp "$f" "$work/binary" && echo "$f"
}

# ---- Measuring ----------------------------------------------------------------

# Prints the fastest of $reps runs of "$@" in nanoseconds; fails when a run fails.
best_ns() {
  local best="" r t0 t1 d
  for ((r = 0; r < reps; r++)); do
    t0=$(date +%s%N)
    "$@" > /dev/null 2>&1 || return 1
    t1=$(date +%s%N)
    d=$((t1 - t0))
    if [ -z "$best" ] || [ "$d" -lt "$best" ]; then best=$d; fi
  done
  echo "$best"
}

mbps() { awk -v b="$1" -v ns="$2" 'BEGIN { printf "%.1f", (ns > 0 ? b / 1e6 / (ns / 1e9) : 0) }'; }
div() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
size_of() { stat -c %s "$1"; }

gzip_c() { gzip -6 -c "$1" > "$2"; }
gzip_x() { gzip -d -c "$1" > "$2"; }
codec_c() { "$codec" "$1" c "$2" "$3"; }
codec_x() { "$codec" "$1" x "$2" "$3"; }

method_name() {
  case $1 in
    0) echo "SixPack" ;; 1) echo "LZHUF" ;; 2) echo "KezRLE" ;; 3) echo "KezRLE-2" ;;
  esac
}

failures=0

bench_file() {  # NAME FILE DESCRIPTION
  local name=$1 f=$2 what=$3 size
  size=$(size_of "$f")
  echo
  echo "== $name: $size bytes ($what)"
  printf '%-12s %10s %6s %10s %10s %8s %8s %7s %7s\n' \
    tool bytes ratio "comp MB/s" "exp MB/s" "c/gzip" "x/gzip" "c/cp" "x/cp"

  local cp_ns gz_c_ns gz_x_ns gz_size
  cp_ns=$(best_ns cp "$f" "$work/copy")
  gz_c_ns=$(best_ns gzip_c "$f" "$work/f.gz")
  gz_x_ns=$(best_ns gzip_x "$work/f.gz" "$work/f.gunz")
  gz_size=$(size_of "$work/f.gz")
  cmp -s "$f" "$work/f.gunz" || { echo "gzip round trip FAILED"; failures=$((failures + 1)); }
  local cp_speed gz_c_speed gz_x_speed
  cp_speed=$(mbps "$size" "$cp_ns")
  gz_c_speed=$(mbps "$size" "$gz_c_ns")
  gz_x_speed=$(mbps "$size" "$gz_x_ns")
  printf '%-12s %10s %6s %10s %10s\n' cp "$size" 1.00 "$cp_speed" "$cp_speed"
  printf '%-12s %10s %6s %10s %10s %8s %8s %7s %7s\n' "gzip -6/-d" "$gz_size" \
    "$(div "$size" "$gz_size")" "$gz_c_speed" "$gz_x_speed" 1.00 1.00 \
    "$(div "$gz_c_speed" "$cp_speed")" "$(div "$gz_x_speed" "$cp_speed")"

  local m c_ns x_ns c_size c_speed x_speed
  for m in 0 1 2 3; do
    rm -f "$work/m.c" "$work/m.x"
    if ! c_ns=$(best_ns codec_c "$m" "$f" "$work/m.c"); then
      printf '%-12s not available (compress fails)\n' "$(method_name "$m")"
      continue
    fi
    if ! x_ns=$(best_ns codec_x "$m" "$work/m.c" "$work/m.x"); then
      printf '%-12s expand FAILED\n' "$(method_name "$m")"
      failures=$((failures + 1))
      continue
    fi
    if ! cmp -s "$f" "$work/m.x"; then
      printf '%-12s round trip FAILED (cmp)\n' "$(method_name "$m")"
      failures=$((failures + 1))
      continue
    fi
    c_size=$(size_of "$work/m.c")
    c_speed=$(mbps "$size" "$c_ns")
    x_speed=$(mbps "$size" "$x_ns")
    printf '%-12s %10s %6s %10s %10s %8s %8s %7s %7s\n' "$(method_name "$m")" "$c_size" \
      "$(div "$size" "$c_size")" "$c_speed" "$x_speed" \
      "$(div "$c_speed" "$gz_c_speed")" "$(div "$x_speed" "$gz_x_speed")" \
      "$(div "$c_speed" "$cp_speed")" "$(div "$x_speed" "$cp_speed")"
  done
}

echo "codec_bench: $codec, fastest of $reps runs per figure"
gather_text
gather_headers
binary_from=$(pick_binary)
[ -s "$work/text" ] && bench_file text "$work/text" "documentation and manual pages"
[ -s "$work/headers" ] && bench_file headers "$work/headers" "/usr/include headers concatenated"
[ -s "$work/binary" ] && bench_file binary "$work/binary" "ELF file $binary_from"

if [ "$failures" -ne 0 ]; then
  echo
  echo "codec_bench: $failures round trip(s) FAILED"
  exit 1
fi
