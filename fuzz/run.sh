#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the fuzz targets (clang, libFuzzer, ASan and UBSan) in their own build
# directory and runs each of them for SECONDS seconds, starting from the seed
# corpus in fuzz/corpus/<target>. Fails when any target reports a finding.
#
#   fuzz/run.sh SECONDS [TARGET...]
#   fuzz/run.sh --available     exit status 0 when clang can build libFuzzer targets
#
# Environment: FUZZ_BUILD_DIR (default build-fuzz), FUZZ_JOBS (targets run at
# once, default 1). The growing corpus, the logs and any finding's input are
# kept in $FUZZ_BUILD_DIR/fuzz-work.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" = --available ]; then
  probe=$(mktemp -d)
  trap 'rm -rf "$probe"' EXIT
  echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' \
    >"$probe/probe.cc"
  "${CXX:-clang++}" -fsanitize=fuzzer,address,undefined "$probe/probe.cc" -o "$probe/probe" \
    >/dev/null 2>&1
  exit
fi
if [ $# -lt 1 ] || ! [[ $1 =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: $0 SECONDS [TARGET...]" >&2
  exit 2
fi
seconds=$1
shift
all=(expand_sixpack expand_lzhuf expand_kezrle expand_kezrle2
     roundtrip_sixpack roundtrip_lzhuf roundtrip_kezrle roundtrip_kezrle2
     archive_reader config_reader)
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all[@]}")
build=${FUZZ_BUILD_DIR:-build-fuzz}
jobs=${FUZZ_JOBS:-1}

CC=${CC:-clang} CXX=${CXX:-clang++} cmake -S . -B "$build" -DMOXTA_FUZZ=ON \
  -DMOXTA_TESTS=OFF -DMOXTA_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"

work=$(cd "$build" && pwd)/fuzz-work
mkdir -p "$work/corpus" "$work/artifacts" "$work/logs"

max_len() {
  case $1 in
    archive_reader) echo 16384 ;;
    config_reader) echo 8192 ;;
    *) echo 65536 ;;
  esac
}

run_one() {
  local t=$1 corpus=$work/corpus/$1 log=$work/logs/$1.log
  mkdir -p "$corpus" "$work/old-artifacts"
  mv "$work/artifacts/$t-"* "$work/old-artifacts/" 2>/dev/null || true
  if [ -d "fuzz/corpus/$t" ]; then cp -n fuzz/corpus/"$t"/* "$corpus"/ 2>/dev/null || true; fi
  local status
  # Through a pipe: a target that caps the size of the files it writes must not
  # cap its own log.
  set +e
  "$build/fuzz/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len="$(max_len "$t")" -print_final_stats=1 -handle_xfsz=0 \
    -artifact_prefix="$work/artifacts/$t-" "$corpus" 2>&1 | cat >"$log"
  status=${PIPESTATUS[0]}
  set -e
  local runs stats
  runs=$(grep -o 'Done [0-9]* runs' "$log" | tail -1 || true)
  stats=$(grep -oE 'cov: [0-9]+ ft: [0-9]+' "$log" | tail -1 || true)
  if [ $status -ne 0 ] || ls "$work/artifacts/$t-"* >/dev/null 2>&1; then
    echo "FAIL $t (status $status; $runs; $stats): see $log"
    return 1
  fi
  echo "ok   $t: ${runs:-no runs}, ${stats:-no coverage line}"
}

failed=0
running=0
for t in "${targets[@]}"; do
  run_one "$t" &
  running=$((running + 1))
  if [ $running -ge "$jobs" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
done
while [ $running -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done
if [ $failed -ne 0 ]; then
  echo "fuzzing found faults; the inputs are in $work/artifacts"
  exit 1
fi
echo "no findings"
