# SPDX-License-Identifier: MIT
# Helpers of the install checks (sourced by install_check.sh and
# completion_check.sh).

# The gateway must use /bin/sh whatever the caller's environment says.
unset COMSPEC
export LC_ALL=C

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

skip() {
  echo "SKIP: $*"
  exit 77
}

have() {
  command -v "$1" >/dev/null 2>&1
}

# fresh DIR: an empty scratch directory.
fresh() {
  rm -rf "$1" && mkdir -p "$1" || fail "cannot make $1"
}
