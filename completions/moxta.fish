# SPDX-License-Identifier: MIT
#
# fish completion for moxta and moxtax: the command letters, the options (-C with
# the method numbers, -P with the profiles of the moxta.ini beside the program),
# archive names (*.mox first), files to add, and for E the members of the archive
# on the line. Installed as vendor_completions.d/moxta.fish and moxtax.fish.

# __moxta_profiles PROGRAM: the names of the external archivers in the moxta.ini
# that PROGRAM reads, one a line. Like the program, it looks beside the path as
# typed, or beside the executable PATH finds (links resolved), and reads the file
# as the program does: sections and keys in any case, nothing trimmed, the first
# key of a section wins.
function __moxta_profiles --argument-names prog
    string match -q -- '*/*' $prog
    or set prog (path resolve (command -s -- $prog))
    or return
    set -l ini (path dirname -- $prog)/moxta.ini
    test -f $ini -a -r $ini
    or return
    set -l section
    set -l number
    while read -l line
        set line (string split -m1 -- \r $line)[1]
        if string match -q -- '[*' $line
            set section (string lower -- (string match -r -- '^\[(.*)\]$' $line)[2])
        else if test -n "$section"; and string match -q -- '*=*' $line
            set -l key (string lower -- (string split -m1 -- = $line)[1])
            set -l value (string split -m1 -- = $line)[2]
            if test $section = archiver -a $key = number
                set -q number[1]
                or set number $value
            else if string match -qr -- '^archiver[1-9][0-9]*$' $section; and test $key = name
                set -q name_$section
                or set -f name_$section $value
            end
        end
    end <$ini
    # "number" is a decimal number kept to its low 16 bits, as the program reads it.
    set -l parts (string match -r -- '^[ \t\v\f]*([+-]?)([0-9]*)' "$number")
    or return
    set -l n 0
    for digit in (string split -- '' "$parts[3]")
        set n (math "($n * 10 + $digit) % 65536")
    end
    test "$parts[2]" = -
    and set n (math "(65536 - $n) % 65536")
    test $n -lt 32768
    or return
    for i in (seq $n)
        set -l name name_archiver$i
        test -n "$$name"
        and echo $$name
    end
end

# __moxta_members PROGRAM ARCHIVE: the member names that "PROGRAM v ARCHIVE"
# lists (the rows after the table's rule), one a line.
function __moxta_members --argument-names prog archive
    set -l limit
    # A listing waits while another run updates the archive: give up after a while.
    command -q timeout
    and set limit timeout 5
    set -l rows
    set -l names
    for line in ($limit $prog v $archive </dev/null 2>/dev/null)
        if string match -q -- '  ---------------- *' $line
            set names
            set rows 1
        else if set -q rows[1]; and set -l name (string match -rg -- '^  (.*) -?[0-9]+ +-.......- +[0-9a-f]+ +[0-9a-f]+$' $line)
            set name (string trim -l -c ' ' -- $name)
            test -n "$name"
            and set -a names $name
        else
            set rows
        end
    end
    printf '%s\n' $names
end

function __moxta_complete
    set -l words (commandline -opc)
    set -l prog $words[1]
    set -l letters A E M S T V Z
    string match -q -- '*moxtax' $prog
    and set letters E T V
    set -l what add extract 'add (the same as A)' 'self-extracting archive (not available)' \
        'test the archive and list its members' 'list the members' 'set the comment from a file'

    # The command: only its first character counts, in either case, so a word
    # already begun is offered as it is (fish would otherwise match the
    # descriptions).
    if test (count $words) -eq 1
        set -l cur (commandline -ct)
        set -l letter (string upper -- (string sub -l 1 -- $cur))
        if test -z "$cur"
            for letter in $letters
                printf '%s\t%s\n' $letter $what[(contains -i -- $letter A E M S T V Z)]
            end
        else if contains -- $letter $letters
            printf '%s\t%s\n' $cur $what[(contains -i -- $letter A E M S T V Z)]
        end
        return
    end
    set -l command (string upper -- (string sub -l 1 -- $words[2]))
    contains -- "$command" $letters
    or return

    # Options come before the archive name; every word after it is a file.
    set -l archive
    for word in $words[3..-1]
        if not string match -q -- '-*' $word
            set archive $word
            break
        end
    end
    if test -z "$archive"
        if string match -q -- '-*' (commandline -ct)
            printf '%s\t%s\n' -D 'no effect'
            test $letters[1] = E
            and return
            printf '%s\t%s\n' -S 'create a solid archive' -C0 'method SixPack (the default)' \
                -C1 'method LZHUF' -C2 'method KezRLE' -C3 'method KezRLE-2' -C-1 'no compression'
            for name in (__moxta_profiles $prog)
                printf '%s\t%s\n' -P$name "external archiver $name"
            end
        else
            __fish_complete_suffix .mox
        end
        return
    end
    switch $command
        case A M Z
            __fish_complete_path (commandline -ct)
        case E
            __moxta_members $prog $archive
    end
end

complete -c moxta -f -k -a '(__moxta_complete)'
complete -c moxtax -f -k -a '(__moxta_complete)'
