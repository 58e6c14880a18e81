# SPDX-License-Identifier: MIT
#
# bash completion for moxta and moxtax: the command letters, the options (-C with
# the method numbers, -P with the profiles of the moxta.ini beside the program),
# archive names (*.mox first), files to add, and for E the members of the archive
# on the line. Installed as bash-completion's completions/moxta and
# completions/moxtax; it needs only bash itself.

# _moxta_dequote WORD: sets REPLY to WORD as the shell will pass it, for the
# quoting people type (a leading quote, backslashes, a leading ~/).
_moxta_dequote() {
  local w=$1 c
  REPLY=
  case $w in
    \'*) w=${w#\'}; REPLY=${w%\'}; return ;;
    \"*) w=${w#\"}; REPLY=${w%\"}; return ;;
  esac
  while [[ -n $w ]]; do
    c=${w:0:1} w=${w:1}
    if [[ $c == \\ && -n $w ]]; then
      c=${w:0:1} w=${w:1}
    fi
    REPLY+=$c
  done
  [[ $REPLY == '~/'* ]] && REPLY=$HOME/${REPLY#'~/'}
}

# _moxta_profiles PROGRAM: the names of the external archivers in the moxta.ini
# that PROGRAM reads, one per array element of REPLY. Like the program, it looks
# beside the path as typed, or beside the executable PATH finds (links
# resolved), and reads the file as the program does: sections and keys in any
# case, nothing trimmed, the first key of a section wins.
_moxta_profiles() {
  local prog=$1 ini line section key digits sign n=0 i
  local -A value=()
  REPLY=()
  if [[ $prog != */* ]]; then
    prog=$(type -P -- "$prog") && prog=$(readlink -f -- "$prog") || return
  fi
  ini=${prog%/*}/moxta.ini
  [[ -f $ini && -r $ini ]] || return
  while IFS= read -r line || [[ -n $line ]]; do
    line=${line%%$'\r'*}
    if [[ $line == '['* ]]; then
      section=
      [[ $line == '['*']' ]] && section=${line:1:${#line}-2} && section=${section,,}
    elif [[ -n $section && $line == *=* ]]; then
      key=${line%%=*} key=${key,,}
      if [[ ($section == archiver && $key == number) ||
            ($section =~ ^archiver[1-9][0-9]*$ && $key == name) ]]; then
        [[ -n ${value[$section.$key]+set} ]] || value[$section.$key]=${line#*=}
      fi
    fi
  done <"$ini"
  # "number" is a decimal number kept to its low 16 bits, as the program reads it.
  [[ ${value[archiver.number]} =~ ^[[:space:]]*([+-]?)([0-9]*) ]] || return
  sign=${BASH_REMATCH[1]} digits=${BASH_REMATCH[2]}
  while [[ -n $digits ]]; do
    n=$(( (n * 10 + ${digits:0:1}) % 65536 )) digits=${digits:1}
  done
  [[ $sign == - ]] && n=$(( (65536 - n) % 65536 ))
  for (( i = 1; i <= n && n < 32768; i++ )); do
    [[ -n ${value[archiver$i.name]} ]] && REPLY+=("${value[archiver$i.name]}")
  done
}

# _moxta_members PROGRAM ARCHIVE: the member names that "PROGRAM v ARCHIVE"
# lists, one per array element of REPLY (the rows after the table's rule).
_moxta_members() {
  local line name rows= listing
  local row='^  (.*) -?[0-9]+ +-.......- +[0-9a-f]+ +[0-9a-f]+$'
  local -a limit=()
  REPLY=()
  # A listing waits while another run updates the archive: give up after a while.
  type -P timeout >/dev/null && limit=(timeout 5)
  listing=$("${limit[@]}" "$1" v "$2" </dev/null 2>/dev/null)
  while IFS= read -r line; do
    if [[ $line == '  ---------------- '* ]]; then
      REPLY=() rows=1
    elif [[ -n $rows && $line =~ $row ]]; then
      name=${BASH_REMATCH[1]}
      name=${name#"${name%%[! ]*}"}
      [[ -n $name ]] && REPLY+=("$name")
    else
      rows=
    fi
  done <<<"$listing"
}

_moxta() {
  local cur=${COMP_WORDS[COMP_CWORD]} prog letters=AEMSTVZ command i archive=
  local -a options
  local name REPLY
  COMPREPLY=()
  _moxta_dequote "${COMP_WORDS[0]}"
  prog=$REPLY
  [[ ${prog##*/} == moxtax ]] && letters=ETV

  # The command: only its first character counts, in either case.
  if (( COMP_CWORD == 1 )); then
    command=${cur:0:1} command=${command^^}
    if [[ -z $cur ]]; then
      for (( i = 0; i < ${#letters}; i++ )); do
        COMPREPLY+=("${letters:i:1}")
      done
    elif [[ $letters == *"$command"* ]]; then
      COMPREPLY=("$cur")
    fi
    return
  fi
  command=${COMP_WORDS[1]:0:1} command=${command^^}
  [[ -n $command && $letters == *"$command"* ]] || return

  # Options come before the archive name; every word after it is a file.
  for (( i = 2; i < COMP_CWORD; i++ )); do
    if [[ ${COMP_WORDS[i]} != -* ]]; then
      archive=${COMP_WORDS[i]}
      break
    fi
  done

  if (( i == COMP_CWORD )); then
    if [[ $cur == -* ]]; then
      if [[ $letters == ETV ]]; then
        options=(-D)
      else
        options=(-S -D -C0 -C1 -C2 -C3 -C-1)
        _moxta_profiles "$prog"
        for name in "${REPLY[@]}"; do
          options+=("-P$(printf '%q' "$name")")
        done
      fi
      for name in "${options[@]}"; do
        [[ ${name^^} == "${cur^^}"* ]] && COMPREPLY+=("$name")
      done
      return
    fi
    compopt -o filenames 2>/dev/null
    _moxta_dequote "$cur"
    mapfile -t COMPREPLY < <(compgen -f -X '!*.[mM][oO][xX]' -- "$REPLY"; compgen -d -- "$REPLY")
    (( ${#COMPREPLY[@]} )) || mapfile -t COMPREPLY < <(compgen -f -- "$REPLY")
    return
  fi

  case $command in
    A | M | Z)
      compopt -o filenames 2>/dev/null
      _moxta_dequote "$cur"
      mapfile -t COMPREPLY < <(compgen -f -- "$REPLY")
      ;;
    E)
      compopt -o filenames 2>/dev/null
      _moxta_dequote "$cur"
      cur=$REPLY
      _moxta_dequote "$archive"
      _moxta_members "$prog" "$REPLY"
      for name in "${REPLY[@]}"; do
        [[ $name == "$cur"* ]] && COMPREPLY+=("$name")
      done
      ;;
  esac
}

complete -F _moxta moxta moxtax
