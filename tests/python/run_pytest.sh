#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs the Python module's tests with the first interpreter that has pytest:
# $PYTHON, then /usr/bin/python3, then python3 on PATH. Exits 77 (skipped, with
# a message) when none has it.
#   run_pytest.sh TESTDIR [pytest arguments]
dir=$1
shift
# A library built with the sanitizers needs their runtime loaded first: preload
# it into the interpreter (leaks of the interpreter itself are not the library's).
if [ -n "${MOXTA_LIBRARY:-}" ] && command -v readelf >/dev/null 2>&1 &&
  readelf -d "$MOXTA_LIBRARY" 2>/dev/null | grep -q libasan; then
  LD_PRELOAD="$(${CC:-gcc} -print-file-name=libasan.so) $(${CC:-gcc} -print-file-name=libubsan.so)"
  ASAN_OPTIONS=detect_leaks=0
  export LD_PRELOAD ASAN_OPTIONS
fi
for python in "${PYTHON:-}" /usr/bin/python3 python3; do
  [ -n "$python" ] || continue
  command -v "$python" >/dev/null 2>&1 || continue
  if "$python" -c 'import pytest' >/dev/null 2>&1; then
    exec "$python" -m pytest -q -p no:cacheprovider "$@" "$dir"
  fi
done
echo "SKIP: pytest is not installed (Debian: python3-pytest)"
exit 77
