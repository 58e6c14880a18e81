#!/bin/sh
# SPDX-License-Identifier: MIT
#
# spdx_check.sh SOURCE_DIR: every source, script, CMake file, template, manual
# page and completion the tree tracks carries the licence's SPDX line among its
# first three lines. Skips (77) outside a git checkout.
cd "$1" || exit 1
git rev-parse --is-inside-work-tree >/dev/null 2>&1 || { echo "not a git checkout"; exit 77; }
missing=$(git ls-files | grep -v '^fuzz/corpus/' |
  grep -E '\.(cc|h|c|sh|py|cmake|in|bat|1|bash|fish|magic|xml)$|(^|/)(CMakeLists\.txt|_moxta|run)$' |
  while read -r f; do head -n 3 "$f" | grep -q 'SPDX-License-Identifier: MIT' || echo "$f"; done)
[ -z "$missing" ] && exit 0
echo "without the SPDX line:"
echo "$missing"
exit 1
