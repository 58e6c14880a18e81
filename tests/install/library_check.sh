#!/bin/sh
# SPDX-License-Identifier: MIT
# Checks of the installed library, one mode per ctest test (see CMakeLists.txt),
# on the install that install_check.sh staged under WORK/prefix/opt/moxta:
#   soname WORK                    the shared library's soname is libmoxta.so.0
#                                  and it exports only moxta_ names of its own
#   cmake WORK EXAMPLES CMAKE      examples/ configured with find_package(moxta)
#                                  against the install, built, lists and
#                                  extracts archives the installed moxta made
#   pkgconfig WORK EXAMPLES        the example built with the flags of
#                                  pkg-config --cflags --libs moxta, the same run
#   python WORK                    the installed Python module, on PYTHONPATH,
#                                  finds the installed library by itself and
#                                  reads both archives
# Exit status 0 passes, 1 fails, 77 skips (a tool the check needs is missing).

. "$(dirname "$0")/common.sh"

prefix() { echo "$1/prefix/opt/moxta"; }

# The compiler flags a program needs to load the library: the sanitizers' when
# the library was built with them (their runtime must come first).
sanitizer_flags() {
  if have readelf && readelf -d "$1/lib/libmoxta.so" | grep -q 'libasan'; then
    echo "-fsanitize=address,undefined"
  fi
}

# archives DIR: two archives of the same files made by the installed moxta
# (a distributed one with LZHUF, a solid one with SixPack) in DIR.
archives() {
  bin=$2/bin
  mkdir -p "$1/src" || fail "cannot make $1/src"
  printf 'first member\n' >"$1/src/a.txt"
  i=0
  while [ $i -lt 300 ]; do
    echo "line $i of the second member"
    i=$((i + 1))
  done >"$1/src/b.txt"
  (cd "$1/src" && "$bin/moxta" a -C1 ../dist.mox a.txt b.txt && "$bin/moxta" a -S ../solid.mox a.txt b.txt) \
    >"$1/make.log" 2>&1 || { cat "$1/make.log" >&2; fail "the installed moxta made no archives"; }
}

# run_example PROGRAM DIR: lists and extracts both archives, checks what came out.
run_example() {
  program=$1 dir=$2
  for arc in dist solid; do
    out=$dir/out-$arc
    rm -rf "$out" && mkdir "$out" || fail "cannot make $out"
    LD_LIBRARY_PATH="$LIB" "$program" "$dir/$arc.mox" "$out" >"$dir/$arc.txt" 2>&1 ||
      { cat "$dir/$arc.txt" >&2; fail "$program failed on $arc.mox"; }
    grep -q "^a.txt " "$dir/$arc.txt" && grep -q "^b.txt " "$dir/$arc.txt" ||
      { cat "$dir/$arc.txt" >&2; fail "$program did not list the members of $arc.mox"; }
    for f in a.txt b.txt; do
      cmp "$dir/src/$f" "$out/$f" || fail "$f extracted from $arc.mox differs"
    done
  done
  LD_LIBRARY_PATH="$LIB" "$program" "$dir/src/a.txt" >"$dir/bad.txt" 2>&1 &&
    fail "$program took a text file for an archive"
  grep -q "is not a MOXTA archive" "$dir/bad.txt" || { cat "$dir/bad.txt" >&2; fail "no error text"; }
}

mode_soname() {
  have readelf || skip "readelf is not installed"
  so=$(prefix "$1")/lib/libmoxta.so
  readelf -d "$so" | grep -q 'Library soname: \[libmoxta.so.0\]' || fail "the soname is not libmoxta.so.0"
  [ "$(readlink "$so")" = libmoxta.so.0 ] || fail "libmoxta.so does not link to libmoxta.so.0"
  # Defined function symbols outside moxta_ other than the C++ runtime's own
  # template instantiations (weak).
  own=$(readelf --dyn-syms -W "$so" | awk '$4 == "FUNC" && $5 == "GLOBAL" && $7 != "UND" { print $8 }' |
    grep -v '^moxta_' || true)
  [ -z "$own" ] || fail "the library exports other names: $own"
}

mode_cmake() {
  work=$1 examples=$2 cmake=$3
  have cc || skip "no C compiler (cc)"
  p=$(prefix "$work")
  LIB=$p/lib
  dir=$work/example-cmake
  fresh "$dir"
  archives "$dir" "$p"
  "$cmake" -S "$examples" -B "$dir/build" -DCMAKE_PREFIX_PATH="$p" -DCMAKE_C_COMPILER=cc \
    -DCMAKE_C_FLAGS="$(sanitizer_flags "$p")" \
    >"$dir/configure.log" 2>&1 || { cat "$dir/configure.log" >&2; fail "find_package(moxta) failed"; }
  "$cmake" --build "$dir/build" >"$dir/build.log" 2>&1 || { cat "$dir/build.log" >&2; fail "build failed"; }
  run_example "$dir/build/list_extract" "$dir"
}

mode_pkgconfig() {
  work=$1 examples=$2
  have cc || skip "no C compiler (cc)"
  have pkg-config || skip "pkg-config is not installed"
  p=$(prefix "$work")
  LIB=$p/lib
  dir=$work/example-pkgconfig
  fresh "$dir"
  archives "$dir" "$p"
  flags=$(PKG_CONFIG_PATH="$p/lib/pkgconfig" pkg-config --cflags --libs moxta) ||
    fail "pkg-config does not know moxta"
  # shellcheck disable=SC2086
  cc $(sanitizer_flags "$p") -o "$dir/list_extract" "$examples/list_extract.c" $flags \
    >"$dir/build.log" 2>&1 ||
    { cat "$dir/build.log" >&2; fail "cc with the pkg-config flags failed"; }
  run_example "$dir/list_extract" "$dir"
}

mode_python() {
  work=$1
  have python3 || skip "python3 is not installed"
  p=$(prefix "$work")
  if sanitizer_flags "$p" | grep -q sanitize; then
    # The sanitizers' runtime must come first: preloaded into the interpreter.
    LD_PRELOAD="$(cc -print-file-name=libasan.so) $(cc -print-file-name=libubsan.so)"
    ASAN_OPTIONS=detect_leaks=0
    export LD_PRELOAD ASAN_OPTIONS
  fi
  dir=$work/python
  fresh "$dir"
  archives "$dir" "$p"
  out=$dir/out.txt
  (cd "$dir" && env -u MOXTA_LIBRARY PYTHONPATH="$p/lib/python3/site-packages" python3 -c '
import moxta, pathlib
for name in ("dist.mox", "solid.mox"):
    with moxta.open(pathlib.Path(name)) as archive:
        for member in archive:
            data = archive.read(member)
            assert data == (pathlib.Path("src") / member.name).read_bytes(), member.name
            print(name, member.name, member.method_name)
print("loaded", moxta._lib._name)
') >"$out" 2>&1 || { cat "$out" >&2; fail "the installed module did not read the archives"; }
  grep -q "^loaded $p/lib/python3/site-packages/moxta/.*libmoxta.so.0$" "$out" ||
    { cat "$out" >&2; fail "the module did not load the installed library"; }
  [ "$(grep -c '\.mox ' "$out")" = 4 ] || { cat "$out" >&2; fail "not every member was read"; }
}

mode=$1
shift
case $mode in
  soname) mode_soname "$@" ;;
  cmake) mode_cmake "$@" ;;
  pkgconfig) mode_pkgconfig "$@" ;;
  python) mode_python "$@" ;;
  *) fail "unknown mode $mode" ;;
esac
