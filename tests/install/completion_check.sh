#!/bin/sh
# SPDX-License-Identifier: MIT
#
# The installed shell completions, one mode per shell and per ctest test:
#   bash|zsh|fish WORK   the shell finds the completion where it was installed
#                        (in the DESTDIR install under WORK) and offers the
#                        expected words for each command line of a table, in a
#                        directory with an archive made by the installed moxta
#                        and a moxta.ini beside the program.
# Exit status 0 passes, 1 fails, 77 skips (the shell is not installed).

. "$(dirname "$0")/common.sh"

shell=$1 work=$2
have "$shell" || skip "$shell is not installed: its completion is not checked"

s=$work/completion-$shell
fresh "$s"
cp -R "$work/destdir" "$s/root" || fail "cannot copy the installed tree"
bin=$s/root/usr/bin
share=$s/root/usr/share
# Read as the program reads it: CR LF lines, sections and keys in any case, the
# first key of a section wins, "name =" is another key, repeated sections are
# searched again, profiles past "number" do not count. No profile claims a MOXTA
# archive (a signature byte of 256 never matches).
printf '%s\r\n' '[ARCHIVER]' 'number=3' 'number=9' '[archiver1]' 'NAME=First' 'name=later' \
  '_verify=1' '_vdata0=256' '[archiver2]' 'name =not a name' '_verify=1' '_vdata0=256' \
  '[archiver3]' 'name=Third one' '_verify=1' '_vdata0=256' '[archiver2]' 'name=Second' \
  '[archiver4]' 'name=Fourth' >"$bin/moxta.ini"
mkdir -p "$s/w/sub" "$s/home" || fail "cannot make directories"
echo one >"$s/w/ch1.txt"
echo two >"$s/w/two words.txt"
echo three >"$s/w/notes"
PATH=$bin:$PATH
HOME=$s/home
XDG_DATA_DIRS=$share
export PATH HOME XDG_DATA_DIRS
unset XDG_CONFIG_HOME XDG_DATA_HOME
cd "$s/w" || fail "cannot enter $s/w"
moxta a books ch1.txt 'two words.txt' >"$s/add.out" 2>&1 || { cat "$s/add.out" >&2; fail "moxta a failed"; }

# offered LINE: the words the shell offers for LINE with the cursor at its end,
# one a line, without descriptions.
offered_bash() {
  bash --norc --noprofile -c '
    source "$1" || exit 1
    set -f
    COMP_WORDS=($2)
    [[ $2 == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 ))
    _moxta
    (( ${#COMPREPLY[@]} == 0 )) || printf "%s\n" "${COMPREPLY[@]}"' \
    _ "$share/bash-completion/completions/moxta" "$1"
}

# zsh runs a completion function only inside the line editor: the function is
# loaded from the installed file and called with the completion's parameters
# set, the system's functions that it calls stubbed to print what they offer.
offered_zsh() {
  zsh -f -c '
    fpath=("$1" $fpath)
    autoload -Uz _moxta
    _describe() { local a=${@[-1]}; (( ${#${(P)a}} )) && print -rl -- "${(@)${(@P)a}%%:*}"; }
    _files() { print -r -- "_files $*"; }
    words=(${=2})
    [[ $2 == *" " ]] && words+=("")
    CURRENT=$#words PREFIX=$words[-1]
    _moxta' _ "$share/zsh/site-functions" "$1"
}

offered_fish() {
  fish -c 'complete -C $argv[1]' "$1" | cut -f 1
}

# check LINE WORD...: the shell offers exactly the WORDs for LINE, in any order.
check() {
  line=$1
  shift
  if [ $# -eq 0 ]; then : >"$s/want"; else printf '%s\n' "$@" | sort >"$s/want"; fi
  "offered_$shell" "$line" >"$s/got.raw" 2>"$s/err" || { cat "$s/err" >&2; fail "$shell failed on '$line'"; }
  sort "$s/got.raw" >"$s/got"
  diff "$s/want" "$s/got" >&2 || fail "$shell's completions of '$line' differ (- wanted, + offered)"
}

# The shell finds the installed completion by the command's name.
case $shell in
  bash)
    bash --norc --noprofile -c '. "$1" && complete -p moxta moxtax' _ \
      "$share/bash-completion/completions/moxtax" >"$s/out" 2>&1
    printf '%s\n' 'complete -F _moxta moxta' 'complete -F _moxta moxtax' | diff - "$s/out" >&2 ||
      fail "the completion does not register _moxta for moxta and moxtax"
    # bash-completion loads it from the share directory beside the program.
    loader=/usr/share/bash-completion/bash_completion
    if [ -f "$loader" ]; then
      bash --norc --noprofile -c '. "$1" && __load_completion moxtax && complete -p moxtax' _ \
        "$loader" >"$s/out" 2>&1
      grep -qx 'complete -F _moxta moxtax' "$s/out" ||
        { cat "$s/out" >&2; fail "bash-completion does not load the completion of moxtax"; }
    else
      echo "bash-completion is not installed: its loading of the completion is not checked"
    fi
    ;;
  zsh)
    zsh -f -c 'fpath=("$1" $fpath); autoload -Uz compinit; compinit -u -D; print -r -- $_comps[moxta] $_comps[moxtax]' \
      _ "$share/zsh/site-functions" >"$s/out" 2>&1
    echo '_moxta _moxta' | diff - "$s/out" >&2 || fail "compinit does not bind _moxta to moxta and moxtax"
    ;;
  fish)
    fish -c 'complete -C "moxtax "; functions -q __moxta_complete' >"$s/out" 2>&1 ||
      { cat "$s/out" >&2; fail "fish does not load the completion from its vendor directory"; }
    ;;
  *) fail "unknown shell '$shell'" ;;
esac

methods='-C0 -C1 -C2 -C3 -C-1'
# bash offers the words as they are to be typed.
if [ "$shell" = bash ]; then third='-PThird\ one'; else third='-PThird one'; fi
check 'moxtax ' E T V
check 'moxtax t -' -D
check 'moxta v books.mox '
check 'moxta s books.mox '
check 'moxta e books.mox ' ch1.txt 'two words.txt'
check 'moxtax e -D books ' ch1.txt 'two words.txt'
check 'moxta a -' -D -S $methods -PFirst -PSecond "$third"
if [ "$shell" = zsh ]; then
  # The stubs show what is offered before zsh matches it against the word begun.
  check 'moxta -' A E M S T V Z
  check "$bin/moxta a -C" -D -S $methods -PFirst -PSecond "$third"
  check 'moxta e books tw' ch1.txt 'two words.txt'
  check 'moxta a -S ' '_files -g *.(#i)mox'
  check 'moxta z books ' '_files '
  check 'moxta a books.mox -' '_files '
else
  check 'moxta ' A E M S T V Z
  check 'moxta x'
  check 'moxta -'
  check 'moxta e' e
  check 'moxta a -c' $methods
  check "$bin/moxta a -p" -PFirst -PSecond "$third"
  check 'moxta e books tw' 'two words.txt'
  check 'moxta a books.mox -'
  check 'moxta a books n' notes
fi
case $shell in
  bash)
    check 'moxta a -S ' books.mox sub
    check 'moxta a -S no' notes
    ;;
  fish)
    check 'moxta a -S ' books.mox ch1.txt notes sub/ 'two words.txt'
    check 'moxta a -S b' books.mox
    ;;
esac
rm -rf "$s"
