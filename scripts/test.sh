#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds everything in DIR (default "build") and runs every test.
# Extra arguments go to cmake's configure step, e.g. -DMOXTA_SANITIZE=ON.
# The tests are always built (configuring fails without GoogleTest), and every
# compiler warning is an error.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
shift || true
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release "$@" -DMOXTA_TESTS=ON -DMOXTA_WERROR=ON
cmake --build "$dir" -j "$(nproc)"
ctest --test-dir "$dir" --output-on-failure -j "$(nproc)"
