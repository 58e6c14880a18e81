#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks that this build writes the archives a reference moxta writes, byte for
# byte, and prints the same lines: every method option (-C0 to -C3 and -C-1),
# distributed and solid, a new archive and an update of it, with MOXTA_THREADS=1,
# 2 and unset (all cores). The corpus: 8 MB each of text (/usr/share/doc), C
# source (/usr/include) and binary (/usr/bin), and small and edge files (empty,
# one to three bytes, every byte value, runs at and around the record limits and
# across the parallel chunks, zeros, random bytes, sizes around the windows and
# the parallel threshold, a name longer than a record holds). Each archive is
# also extracted by both builds: same lines, and the files come back whole.
# Then whole sessions on 300 files of many sizes: an add whose list holds a
# missing name, a directory and repeated files, a comment, an update, and
# extraction of everything and by pattern, in every method and layout.
#
#   bench/identity.sh REF_MOXTA [NEW_MOXTA]     (default NEW_MOXTA: build/bin/moxta)
#
# The printed lines and statuses are compared too, so a reference built before a
# change of what a command reports (not of its bytes) shows that change as well.
#
# Environment: KEEP=1 keeps the work directory (printed) for a look at failures.
set -u
cd "$(dirname "$0")/.."
ref=$(realpath "${1:?usage: bench/identity.sh REF_MOXTA [NEW_MOXTA]}")
new=$(realpath "${2:-build/bin/moxta}")
for p in "$ref" "$new"; do
  [ -x "$p" ] || { echo "identity: $p is not a program" >&2; exit 2; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/moxta-identity.XXXXXX")
if [ "${KEEP:-0}" = 1 ]; then echo "identity: work directory $work"; else trap 'rm -rf "$work"' EXIT; fi
export LC_ALL=C
failures=0
checked=0
fail() { echo "DIFFERS: $*"; failures=$((failures + 1)); }

# ---- Corpus -----------------------------------------------------------------------

c=$work/corpus
mkdir -p "$c"
size=8000000
find /usr/share/doc -type f \( -name '*.gz' -o -name '*.txt' -o -name 'copyright' \
  -o -name 'README*' -o -name 'NEWS*' \) 2>/dev/null | sort | while read -r f; do
  case $f in *.gz) gzip -dc "$f" 2>/dev/null ;; *) cat "$f" 2>/dev/null ;; esac
done | head -c $size > "$c/text"
headers() { find /usr/include -type f \( -name '*.h' -o -name '*.c' \) 2>/dev/null | sort |
  xargs cat 2>/dev/null | head -c "$1"; }
headers $size > "$c/source"
find /usr/bin -maxdepth 1 -type f 2>/dev/null | sort | while read -r f; do
  [ "$(head -c 4 "$f" | od -An -tx1 | tr -d ' ')" = 7f454c46 ] && cat "$f"
done | head -c $size > "$c/binary"

: > "$c/empty"
printf a > "$c/one"
printf aa > "$c/two"
printf aaa > "$c/three"
printf '          ' > "$c/spaces10"
perl -e 'print map { chr } 0 .. 255 for 1 .. 3' > "$c/allbytes"
# Runs of every length around the record limits (254, 255, 256), of the zero
# escape and of other bytes, and of every value.
perl -e 'for my $n (1 .. 4, 250 .. 260, 508 .. 512, 765) { for my $v (0, 1, 0x20, 0xfe, 0xff) {
  print chr($v) x $n; print "x" } }' > "$c/runs-edges"
perl -e 'for my $v (0 .. 255) { print chr($v) x 300 }' > "$c/runs-every-value"
# Runs of random lengths (seeded), crossing the 64 KiB chunks of the parallel
# run-length passes at every phase; one with long runs, one of 65535-byte runs.
perl -e 'srand(7); my $t = 0; while ($t < 3_000_000) { my $n = 1 + int(rand(rand() < 0.1 ? 70000 : 600));
  my $v = rand() < 0.3 ? 0 : int(rand(256)); print chr($v) x $n; $t += $n }' > "$c/runs-random"
perl -e 'for my $i (0 .. 40) { print chr($i % 3 ? 0 : 0x61) x 65535 }' > "$c/runs-65535"
head -c 2100000 /dev/zero > "$c/zeros"
perl -e 'srand(3); print map { chr(int(rand(256))) } 1 .. 1_100_000' > "$c/random"
# The same byte count but the least frequent byte occurs only in a run across
# a chunk border, and a file with no byte value missing.
perl -e 'my $s = ""; for my $i (0 .. 1_200_000) { $s .= chr(1 + $i % 250) } substr($s, 65530, 12) = chr(0xfc) x 12; print $s' \
  > "$c/escape-across"
for n in 16383 16384 16385 21903 43806 65535 65536 65537 1048575 1048576 1048577; do
  headers "$n" > "$c/headers$n"
done
headers 200000 > "$c/a-member-name-longer-than-a-record-holds-in-its-field.h"
files=$(cd "$c" && ls | tr '\n' ' ')
more="headers65536 one"

# ---- Runs -------------------------------------------------------------------------

# add WHO DIR ARCHIVE OPTIONS...: runs WHO's add in DIR (a hard-linked copy of the
# corpus), output and status into DIR/add.out.
add() {
  local who=$1 dir=$2 arc=$3
  shift 3
  # shellcheck disable=SC2086
  (cd "$dir" && "$who" a "$@" "$arc" $files > add.out 2>&1; echo "status $?" >> add.out)
  # shellcheck disable=SC2086
  (cd "$dir" && "$who" a "$@" "$arc" $more > add2.out 2>&1; echo "status $?" >> add2.out)
}

# extract WHO ARCHIVE OUT: extracts every member of ARCHIVE into the directory OUT
# (a sibling of the work directory's t.mox, so both builds print the same name),
# output and status into OUT.out.
extract() {
  rm -rf "$3" && mkdir -p "$3" && cp "$2" "$work/t.mox"
  (cd "$3" && "$1" e ../t.mox '*' > "$3.out" 2>&1; echo "status $?" >> "$3.out")
}

fresh_copy() { rm -rf "$1" && mkdir -p "$1" && cp -l "$c"/* "$1"/; }

for m in 0 1 2 3 -1; do
  for layout in d s; do
    opt=""
    [ $layout = s ] && opt=-S
    label="-C$m${opt:+ $opt}"
    r=$work/ref
    fresh_copy "$r"
    add "$ref" "$r" t.mox -C$m $opt
    [ -e "$r/t.mox" ] && extract "$ref" "$r/t.mox" "$work/ref-x"
    for th in 1 2 all; do
      n=$work/new
      fresh_copy "$n"
      if [ $th = all ]; then
        add "$new" "$n" t.mox -C$m $opt
      else
        MOXTA_THREADS=$th add "$new" "$n" t.mox -C$m $opt
      fi
      what="$label, MOXTA_THREADS=$th"
      checked=$((checked + 1))
      cmp -s "$r/add.out" "$n/add.out" || fail "$what: lines of the add"
      cmp -s "$r/add2.out" "$n/add2.out" || fail "$what: lines of the update"
      if [ -e "$r/t.mox" ] || [ -e "$n/t.mox" ]; then
        cmp -s "$r/t.mox" "$n/t.mox" || fail "$what: archive bytes"
      fi
      [ -e "$n/t.mox" ] || continue
      if [ $th = all ]; then
        extract "$new" "$n/t.mox" "$work/new-x"
      else
        MOXTA_THREADS=$th extract "$new" "$n/t.mox" "$work/new-x"
      fi
      cmp -s "$work/ref-x.out" "$work/new-x.out" || fail "$what: lines of the extraction"
      for f in $files; do
        [ -e "$work/ref-x/$f" ] || continue
        cmp -s "$work/ref-x/$f" "$work/new-x/$f" || fail "$what: extracted $f"
      done
    done
    if [ -e "$r/t.mox" ] && [ $m -ge 0 ]; then
      for f in $files; do
        cmp -s "$c/$f" "$work/ref-x/$f" ||
          [ "$f" = a-member-name-longer-than-a-record-holds-in-its-field.h ] ||
          fail "$label: $f did not come back whole"
      done
    fi
    echo "identity: $label checked ($(stat -c %s "$r/t.mox" 2>/dev/null || echo no) archive bytes)"
  done
done
# ---- Archive level: many files, files that can't be added, repeats ----------------

# 300 headers from a few bytes to 200 KB (around the sizes that go to workers),
# with a missing name, a directory and repeated files (two members of one name,
# extracted in order) in the list; a comment, so that a distributed add stores
# the body checksum again; an update; extraction of everything and by pattern.
m=$work/many
mkdir -p "$m/adir"
find /usr/include -name '*.h' -size -200k -size +0 2>/dev/null | sort | awk -F/ '!seen[$NF]++' |
  head -300 | while read -r f; do cp "$f" "$m/"; done
printf 'a comment\n' > "$m/adir/note"
many=$(cd "$m" && ls | grep -v '^adir$' | tr '\n' ' ')
again=$(cd "$m" && ls | grep -v '^adir$' | head -20 | tr '\n' ' ')
# many_run WHO DIR OPTIONS...: the whole session in DIR, its lines and statuses in DIR/session.out.
many_run() {
  local who=$1 dir=$2
  shift 2
  # shellcheck disable=SC2086
  (cd "$dir" && {
    "$who" a "$@" t.mox $many missing adir $again
    echo "status $?"
    "$who" z t.mox adir/note
    echo "status $?"
    "$who" a "$@" t.mox $again
    echo "status $?"
  } > session.out 2>&1)
  rm -rf "$dir/x" "$dir/y" && mkdir "$dir/x" "$dir/y"
  (cd "$dir/x" && "$who" e ../t.mox > ../x.out 2>&1; echo "status $?" >> ../x.out)
  (cd "$dir/y" && "$who" e ../t.mox 'X*.h' > ../y.out 2>&1; echo "status $?" >> ../y.out)
}
for meth in 0 1 2 3; do
  for opt in "" -S; do
    label="many files -C$meth${opt:+ $opt}"
    rm -rf "$work/mr" && cp -r "$m" "$work/mr"
    many_run "$ref" "$work/mr" -C$meth $opt
    for th in 1 2 all; do
      rm -rf "$work/mn" && cp -r "$m" "$work/mn"
      if [ $th = all ]; then
        many_run "$new" "$work/mn" -C$meth $opt
      else
        MOXTA_THREADS=$th many_run "$new" "$work/mn" -C$meth $opt
      fi
      what="$label, MOXTA_THREADS=$th"
      checked=$((checked + 1))
      for f in session.out x.out y.out t.mox; do
        cmp -s "$work/mr/$f" "$work/mn/$f" || fail "$what: $f"
      done
      diff -r -q "$work/mr/x" "$work/mn/x" > /dev/null || fail "$what: extracted files"
      diff -r -q "$work/mr/y" "$work/mn/y" > /dev/null || fail "$what: files extracted by pattern"
    done
    echo "identity: $label checked ($(stat -c %s "$work/mr/t.mox" 2>/dev/null || echo no) archive bytes)"
  done
done

echo "identity: $checked archives compared, $failures differences"
[ "$failures" -eq 0 ]
