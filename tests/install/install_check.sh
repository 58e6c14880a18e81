#!/bin/sh
# SPDX-License-Identifier: MIT
# Checks of the installed tree, one mode per ctest test (see CMakeLists.txt):
#   stage CMAKE BUILD CONFIG WORK   install the build twice under WORK: into the
#                                   DESTDIR WORK/destdir with prefix /usr, and with
#                                   the prefix WORK/prefix/opt/moxta
#   layout WORK with-ini|no-ini     both installs hold exactly the expected files
#   roundtrip WORK                  the installed programs, found through PATH,
#                                   create, list, test and extract archives
#   zip WORK                        with the installed example configuration beside
#                                   the installed program, A -Pzip and T go to zip
#                                   and unzip
#   manpages WORK MANDIR            the manual pages format without a warning
#   filetype WORK                   file -m with the installed magic fragment
#                                   describes archives made by the installed moxta;
#                                   update-mime-database takes the MIME package
#   package WORK CPACK CONFIG with-ini|no-ini LICENSE
#                                   cpack -G DEB builds a package of the installed
#                                   files, its manual pages compressed, with a
#                                   copyright file made from LICENSE and a
#                                   changelog, that lintian finds no error in
# Exit status 0 passes, 1 fails, 77 skips (a tool the check needs is missing).

. "$(dirname "$0")/common.sh"

# expect STATUS DIR BINDIR PROGRAM ARGS...: runs PROGRAM, found through PATH with
# BINDIR first (so argument zero carries no directory), in DIR; its output goes to
# $out. Fails unless the exit status is STATUS.
expect() {
  want=$1 dir=$2 bindir=$3
  shift 3
  (cd "$dir" && PATH="$bindir:$PATH" && export PATH && exec "$@") >"$out" 2>&1
  got=$?
  if [ "$got" != "$want" ]; then
    cat "$out" >&2
    fail "'$*' in $dir exited with $got, expected $want"
  fi
}

# has_line TEXT: $out holds TEXT as a whole line.
has_line() {
  grep -Fxq -- "$1" "$out" || { cat "$out" >&2; fail "no line '$1' in the output"; }
}

# lacks_text TEXT: $out does not hold TEXT.
lacks_text() {
  grep -Fq -- "$1" "$out" && { cat "$out" >&2; fail "unexpected '$1' in the output"; }
  return 0
}

# has_text TEXT: $out holds TEXT somewhere.
has_text() {
  grep -Fq -- "$1" "$out" || { cat "$out" >&2; fail "no '$1' in the output"; }
}

# The files every install holds, relative to the prefix, sorted.
expected_files() {
  {
    printf '%s\n' bin/moxta bin/moxtax share/doc/moxta/README.md share/doc/moxta/LICENSE \
      share/man/man1/moxta.1 share/man/man1/moxtax.1 \
      share/bash-completion/completions/moxta share/bash-completion/completions/moxtax \
      share/zsh/site-functions/_moxta \
      share/fish/vendor_completions.d/moxta.fish share/fish/vendor_completions.d/moxtax.fish \
      share/moxta/moxta.magic share/mime/packages/moxta.xml
    [ "$1" = with-ini ] && echo share/doc/moxta/examples/moxta.ini
    library_files
  } | LC_ALL=C sort
}

# The library's files (not in the Debian package of the programs).
library_files() {
  printf '%s\n' include/moxta.h lib/libmoxta.a lib/libmoxta.so lib/libmoxta.so.0 \
    lib/libmoxta.so.0.93 lib/pkgconfig/moxta.pc lib/cmake/moxta/moxtaConfig.cmake \
    lib/cmake/moxta/moxtaConfigVersion.cmake lib/cmake/moxta/moxtaTargets.cmake \
    lib/cmake/moxta/moxtaTargets-release.cmake lib/python3/site-packages/moxta/__init__.py \
    lib/python3/site-packages/moxta/_paths.py
}

# The files of the Debian package, relative to /usr, sorted: the manual pages
# compressed, the licence as Debian's copyright file, the changelog, lintian's
# overrides, the zsh completion in Debian's directory, the mailcap entry.
expected_deb_files() {
  {
    expected_files "$1" | grep -vxF "$(library_files)" |
      sed -e 's|/man1/\(.*\)\.1$|/man1/\1.1.gz|' -e '\|^share/doc/moxta/LICENSE$|d' \
      -e 's|/zsh/site-functions/|/zsh/vendor-completions/|'
    printf '%s\n' share/doc/moxta/copyright share/doc/moxta/changelog.Debian.gz \
      share/lintian/overrides/moxta lib/mime/packages/moxta
  } | LC_ALL=C sort
}

# listing ROOT: the files and links below ROOT, relative to it, sorted.
listing() {
  (cd "$1" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort)
}

mode_stage() {
  cmake=$1 build=$2 config=$3 work=$4
  fresh "$work"
  set -- --install "$build"
  [ -n "$config" ] && set -- "$@" --config "$config"
  DESTDIR="$work/destdir" "$cmake" "$@" --prefix /usr >"$work/stage.log" 2>&1 ||
    { cat "$work/stage.log" >&2; fail "install into a DESTDIR failed"; }
  env -u DESTDIR "$cmake" "$@" --prefix "$work/prefix/opt/moxta" >>"$work/stage.log" 2>&1 ||
    { cat "$work/stage.log" >&2; fail "install with --prefix failed"; }
}

mode_layout() {
  work=$1 ini=$2
  expected_files "$ini" | sed 's|^|usr/|' >"$work/want-destdir"
  expected_files "$ini" | sed 's|^|opt/moxta/|' >"$work/want-prefix"
  for tree in destdir prefix; do
    listing "$work/$tree" >"$work/got-$tree"
    diff "$work/want-$tree" "$work/got-$tree" >&2 ||
      fail "the $tree install holds other files than expected (- wanted, + found)"
  done
  for f in "$work/destdir/usr/bin/moxta" "$work/destdir/usr/bin/moxtax"; do
    [ -x "$f" ] || fail "$f is not executable"
  done
  cmp "$work/destdir/usr/share/man/man1/moxta.1" "$work/prefix/opt/moxta/share/man/man1/moxta.1" ||
    fail "the two installs differ"
}

# A test file holding every byte value, then text.
make_inputs() {
  i=0
  while [ $i -lt 256 ]; do
    printf "\\$(printf %03o $i)"
    i=$((i + 1))
  done >"$1/b.bin"
  i=0
  while [ $i -lt 400 ]; do
    echo "line $i of the text that the installed programs pack and unpack"
    i=$((i + 1))
  done >"$1/a.txt"
  cat "$1/b.bin" "$1/a.txt" "$1/b.bin" >"$1/b.part" && mv "$1/b.part" "$1/b.bin"
}

mode_roundtrip() {
  work=$1
  bin=$work/destdir/usr/bin
  s=$work/roundtrip
  fresh "$s"
  out=$s/out
  mkdir "$s/src" "$s/out-d" "$s/out-s" || fail "cannot make directories"
  make_inputs "$s/src"
  # A configuration in the current directory is never read: were it read, its
  # default archiver would take over the add and fail.
  printf '[archiver]\nnumber=1\ndefault=1\n[archiver1]\nname=decoy\ncompress=exit 3\n' \
    >"$s/src/moxta.ini"
  [ "$(PATH="$bin:$PATH" command -v moxta)" = "$bin/moxta" ] || fail "PATH does not find $bin/moxta"

  # Started through PATH, argument zero is the bare name, and the usage shows it.
  expect 1 "$s/src" "$bin" moxta
  has_line "moxta <process option>  [optimal parameters] "
  expect 1 "$s/src" "$bin" moxtax
  has_line "moxtax <process option>  [optimal parameters] "

  expect 0 "$s/src" "$bin" moxta a books a.txt b.bin
  [ -f "$s/src/books.mox" ] || fail "moxta a books made no books.mox"
  expect 0 "$s/src" "$bin" moxta a -S shelf a.txt b.bin
  [ -f "$s/src/shelf.mox" ] || fail "moxta a -S shelf made no shelf.mox"

  for arc in books shelf; do
    expect 0 "$s/src" "$bin" moxta v $arc
    has_text "a.txt"
    has_text "b.bin"
    lacks_text "Spawning child"
    expect 0 "$s/src" "$bin" moxta t $arc
    expect 0 "$s/src" "$bin" moxtax t $arc
  done

  expect 0 "$s/out-d" "$bin" moxta e ../src/books
  expect 0 "$s/out-s" "$bin" moxtax e ../src/shelf.mox
  for d in out-d out-s; do
    for f in a.txt b.bin; do
      cmp "$s/src/$f" "$s/$d/$f" || fail "$d/$f differs from the original"
    done
  done
  leftovers=$(find "$s" -name '*.tmp')
  [ -z "$leftovers" ] || fail "temporary files left behind: $leftovers"
  rm -rf "$s"
}

mode_zip() {
  work=$1
  have zip && have unzip || skip "zip or unzip is not installed: the hand-off to them is not checked"
  ini=$work/destdir/usr/share/doc/moxta/examples/moxta.ini
  [ -f "$ini" ] || skip "no example configuration was installed (examples/moxta.ini was absent at configure time)"
  s=$work/zip
  fresh "$s"
  out=$s/out
  # A copy of the installed tree, with the example configuration beside the program.
  cp -R "$work/destdir" "$s/root" || fail "cannot copy the installed tree"
  bin=$s/root/usr/bin
  cp "$ini" "$bin/moxta.ini" || fail "cannot copy $ini"
  mkdir "$s/w" || fail "cannot make $s/w"
  make_inputs "$s/w"
  spawn="---====== Vantrel (Un)Pack Shell (CN) =======------------ Spawning child"

  expect 0 "$s/w" "$bin" moxta a -Pzip docs.zip a.txt
  has_line "$spawn"
  [ "$(unzip -Z1 "$s/w/docs.zip")" = a.txt ] || fail "docs.zip does not hold exactly a.txt"
  expect 0 "$s/w" "$bin" moxta t docs.zip
  has_line "$spawn"
  # The extraction-only edition reads no configuration: a zip is not its archive.
  expect 1 "$s/w" "$bin" moxtax t docs.zip
  has_line "Error: File is not a MOXTA archive"
  rm -rf "$s"
}

mode_manpages() {
  work=$1 mandir=$2
  have groff || skip "groff is not installed: the manual pages are not checked"
  err=$work/man.err
  out=$work/man.out
  for page in moxta moxtax; do
    src=$mandir/$page.1
    inst=$work/destdir/usr/share/man/man1/$page.1
    cmp "$src" "$inst" || fail "the installed $page.1 differs from $src"
    groff -man -Tutf8 -ww -z "$src" 2>"$err" || { cat "$err" >&2; fail "groff failed on $src"; }
    [ -s "$err" ] && { cat "$err" >&2; fail "groff warns about $src"; }
    # A stub in place of man (minimized systems) does not count.
    if have man && man --version 2>/dev/null | grep -q '^man '; then
      MANWIDTH=80 MANPAGER=cat PAGER=cat man --warnings -l "$inst" >"$out" 2>"$err" ||
        { cat "$err" >&2; fail "man -l failed on $inst"; }
      [ -s "$err" ] && { cat "$err" >&2; fail "man -l warns about $inst"; }
      has_text "SYNOPSIS"
      has_text "EXIT STATUS"
    else
      echo "man is not installed: man -l is not checked"
    fi
    if have lexgrog; then
      lexgrog "$inst" >"$out" 2>&1 || { cat "$out" >&2; fail "the NAME section of $inst does not parse"; }
      has_text "$page - "
    fi
  done
}

mode_package() {
  work=$1 cpack=$2 config=$3 ini=$4 licence=$5
  have dpkg-deb || skip "dpkg-deb is not installed: the Debian package is not checked"
  s=$work/package
  fresh "$s"
  out=$s/out
  "$cpack" -G DEB --config "$config" -B "$s" >"$out" 2>&1 || { cat "$out" >&2; fail "cpack -G DEB failed"; }
  set -- "$s"/*.deb
  [ $# -eq 1 ] && [ -f "$1" ] || fail "cpack made no single .deb in $s"
  deb=$1

  expected_deb_files "$ini" | sed 's|^|./usr/|' >"$s/want"
  dpkg-deb -c "$deb" | awk '$1 ~ /^l/ { print $(NF - 2) } $1 ~ /^-/ { print $NF }' | LC_ALL=C sort >"$s/got"
  diff "$s/want" "$s/got" >&2 || fail "the package holds other files than expected (- wanted, + found)"

  dpkg-deb -f "$deb" Package Version Architecture Section Maintainer Depends >"$out" ||
    fail "dpkg-deb cannot read the control fields"
  has_line "Package: moxta"
  has_line "Section: utils"
  grep -q '^Version: 0\.93' "$out" || { cat "$out" >&2; fail "the version is not 0.93"; }
  grep -q '^Maintainer: .*<.*@.*>' "$out" || { cat "$out" >&2; fail "no maintainer address"; }
  grep -q '^Depends: .*libc6' "$out" || { cat "$out" >&2; fail "the package does not depend on the C runtime"; }
  cp "$out" "$s/control"
  have dpkg && has_line "Architecture: $(dpkg --print-architecture)"

  # The packaged programs run, and the packaged pages are the installed ones.
  dpkg-deb -x "$deb" "$s/x" || fail "dpkg-deb cannot unpack $deb"
  # Every shared library a packaged program loads is a dependency (the
  # programs carry the C++ runtime where the build links it in).
  if have readelf; then
    for program in moxta moxtax; do
      for lib in $(readelf -d "$s/x/usr/bin/$program" | sed -n 's/.*(NEEDED).*\[\(lib[a-z+]*\).*/\1/p'); do
        case $lib in libc | libm) lib=libc6 ;; libgcc_s) lib=libgcc-s1 ;; libstdc++) lib=libstdc++6 ;; esac
        grep -q "^Depends: .*$lib" "$s/control" ||
          { cat "$s/control" >&2; fail "$program loads $lib, which the package does not depend on"; }
      done
    done
  fi
  for page in moxta moxtax; do
    gzip -dc "$s/x/usr/share/man/man1/$page.1.gz" | cmp - "$work/destdir/usr/share/man/man1/$page.1" ||
      fail "the packaged $page.1.gz is not the installed page"
  done
  expect 1 "$s" "$s/x/usr/bin" moxtax
  has_text "MOXTA archiver version 0.93:169"

  # Debian's copyright file is LICENSE in the machine-readable format; the
  # changelog names this version.
  doc=$s/x/usr/share/doc/moxta
  head -n 1 "$doc/copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' ||
    fail "the copyright file is not in the machine-readable format"
  out=$doc/copyright
  has_line "Copyright: $(sed -n 's/^Copyright (c) //p' "$licence")"
  sed -n '/^Copyright (c) /,$p' "$licence" | sed -e '1,2d' -e 's/^$/./' -e 's/^/ /' >"$s/licence-text"
  sed -n '/^License: /,$p' "$doc/copyright" | sed 1d | cmp -s - "$s/licence-text" ||
    fail "the copyright file's licence text is not that of $licence"
  gzip -dc "$doc/changelog.Debian.gz" | head -n 1 | grep -q '^moxta (0\.93-1) ' ||
    fail "the changelog does not begin with version 0.93-1"

  # lintian's errors fail the check; its other findings are shown.
  if have lintian; then
    lintian --display-info --display-experimental --pedantic "$deb" >"$out" 2>&1
    status=$?
    grep -v '^running with root privileges' "$out"
    grep -q '^E: ' "$out" && fail "lintian reports errors"
    [ $status -eq 0 ] || fail "lintian failed with status $status"
  else
    echo "lintian is not installed: the package is not checked with it"
  fi
  rm -rf "$s"
}

mode_filetype() {
  work=$1
  bin=$work/destdir/usr/bin
  share=$work/destdir/usr/share
  s=$work/filetype
  fresh "$s"
  out=$s/out
  echo text >"$s/a.txt"
  expect 0 "$s" "$bin" moxta a dist a.txt
  expect 0 "$s" "$bin" moxta z dist a.txt
  for m in 0 1 2 3; do
    expect 0 "$s" "$bin" moxta a -S -C$m solid$m a.txt
  done
  cp "$s/dist.mox" "$s/noext" || fail "cannot copy dist.mox"
  printf 'MOXTA\001' >"$s/notmox"

  if have file; then
    (cd "$s" && file -m "$share/moxta/moxta.magic" dist.mox solid0.mox solid1.mox solid2.mox \
      solid3.mox notmox) >"$out" 2>&1
    cat >"$s/want" <<'END'
dist.mox:   MOXTA archive, distributed, with a comment of 5 bytes
solid0.mox: MOXTA archive, solid, SixPack
solid1.mox: MOXTA archive, solid, LZHUF
solid2.mox: MOXTA archive, solid, KezRLE
solid3.mox: MOXTA archive, solid, KezRLE-2
notmox:     data
END
    diff "$s/want" "$out" >&2 || fail "file -m describes the archives otherwise (- wanted, + found)"
    file -b --mime-type -m "$share/moxta/moxta.magic" "$s/noext" >"$out" 2>&1
    has_line application/x-moxta
  else
    echo "file is not installed: the magic fragment is not checked"
  fi

  have update-mime-database || skip "update-mime-database is not installed: the MIME type is not checked"
  mkdir -p "$s/data/mime/packages" && cp "$share/mime/packages/moxta.xml" "$s/data/mime/packages/" ||
    fail "cannot copy the MIME package"
  XDG_DATA_HOME=$s/none XDG_DATA_DIRS=$s/data update-mime-database "$s/data/mime" >"$out" 2>&1 ||
    { cat "$out" >&2; fail "update-mime-database failed"; }
  [ -s "$out" ] && { cat "$out" >&2; fail "update-mime-database complains about the package"; }
  out=$s/data/mime/globs2
  has_line '50:application/x-moxta:*.mox'
  # A program that reads the database finds the type by the name and by the
  # signature alone.
  if have gio; then
    for f in dist.mox noext; do
      XDG_DATA_HOME=$s/none XDG_DATA_DIRS=$s/data gio info -a standard::content-type "$s/$f" >"$s/out" 2>&1
      out=$s/out
      has_line '  standard::content-type: application/x-moxta'
    done
  else
    echo "gio is not installed: the database is not queried"
  fi
  rm -rf "$s"
}

mode=$1
shift
case $mode in
  stage | layout | roundtrip | zip | manpages | package | filetype) "mode_$mode" "$@" ;;
  *) fail "unknown mode '$mode'" ;;
esac
