#!/bin/bash
# The bash completion: what Tab offers after each start of a command line.
#   completion_test.sh direct COMPLETION PROGRAM
#     the file sourced at top level, and every option of PROGRAM's --help
#     offered after --
#   completion_test.sh loader COMPLETION
#     the file found and sourced by bash-completion's own loader, inside a
#     function, as bash runs it on the first Tab (exit 77 without
#     bash-completion)
# no set -u: the completion runs in the user's shell, which has it off
mode=$1 completion=$(realpath "$2") program=${3:+$(realpath "$3")}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0 passed=0
fail() { echo "FAIL $*"; failed=$((failed + 1)); }

# The words of LINE as bash splits them: at blanks outside quotes that no
# backslash escapes.
split_words() {
    local line=$1 word= c q=
    COMP_WORDS=()
    while [[ -n $line ]]; do
        c=${line:0:1} line=${line:1}
        if [[ $c == '\' && $q != "'" ]]; then word+=$c${line:0:1} line=${line:1}
        elif [[ -z $q && ( $c == "'" || $c == '"' ) ]]; then q=$c word+=$c
        elif [[ -n $q && $c == "$q" ]]; then q= word+=$c
        elif [[ -z $q && $c == ' ' ]]; then [[ -n $word ]] && COMP_WORDS+=("$word"); word=
        else word+=$c
        fi
    done
    COMP_WORDS+=("$word")
}

# The completion function bash would call for vadizozo (in func), loaded
# first through bash-completion's loader where none is defined yet. Not in
# a subshell: what the loader defines must stay.
completion_function() {
    local registered
    if ! complete -p vadizozo >/dev/null 2>&1; then
        _completion_loader vadizozo "${COMP_WORDS[COMP_CWORD]}" ""
    fi
    registered=$(complete -p vadizozo 2>/dev/null) || { func=none; return; }
    registered=${registered#*-F }
    func=${registered%% *}
}

# offers LINE EXPECTED...: the words offered for LINE (completed at its end)
offers() {
    local line=$1; shift
    local COMP_LINE=$line COMP_POINT=${#line} COMP_WORDS COMP_CWORD COMPREPLY=()
    split_words "$line"
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    local func
    completion_function
    declare -F "$func" >/dev/null || { fail "'$line': no completion function: $func"; return; }
    "$func" vadizozo "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]-}"
    local got want
    got=$(printf '<%s>' "${COMPREPLY[@]}") want=$(printf '<%s>' "$@")
    if [[ $got == "$want" ]]; then passed=$((passed + 1))
    else fail "'$line': offered $got, wanted $want"; fi
}

case $mode in
direct)
    source "$completion"
    ;;
loader)
    bc=${BASH_COMPLETION_SCRIPT:-/usr/share/bash-completion/bash_completion}
    [[ -r $bc ]] || { echo "skip: $bc is missing (bash-completion is not installed)"; exit 77; }
    mkdir -p "$work/tree/bash-completion/completions"
    cp "$completion" "$work/tree/bash-completion/completions/vadizozo"
    export XDG_DATA_HOME=$work/tree
    unset BASH_COMPLETION_USER_DIR
    source "$bc"
    complete -r vadizozo 2>/dev/null
    ;;
esac

mkdir "$work/files" && cd "$work/files" && touch "my image.com" VOXAM.COM && mkdir sub
offers "vadizozo --set mo" "modem="
offers "vadizozo --set f" forward_file= freq1= freq2= forward_by= forward_cmd= forward_delay= function_key=
offers "vadizozo --set modem=" plain plus
offers "vadizozo --set beep=O" off on
# where = does not split a word, the whole NAME=VALUE is replaced
COMP_WORDBREAKS=$' \t\n' offers "vadizozo --set beep=O" beep=off beep=on
offers "vadizozo --set function_key=Sh" Shift-F{1..12}
offers "vadizozo --set freq1="
offers "vadizozo --pr" --print
offers "vadizozo --f" --force
offers "vadizozo --lo" --load
offers "vadizozo --wait "
offers "vadizozo --wait 5 --load my" "my image.com"
offers "vadizozo my" "my image.com"
offers "vadizozo my\\ i" "my image.com"
offers "vadizozo 'my i" "my image.com"
offers "vadizozo --set beep=on V" VOXAM.COM
# File-name quoting only where file names are offered: for every word,
# readline would escape the = of NAME=.
registered=$(complete -p vadizozo)
[[ $registered != *"-o filenames"* ]] || fail "'$registered' quotes every word as a file name"
if [[ $mode == direct ]]; then
    # Every option the program names in its --help is offered.
    words=$(compgen -W "$_vadizozo_options" -- --)
    for o in $("$program" --help | grep -o -e '--[a-z][a-z-]*' | sort -u); do
        grep -qx -e "$o" <<< "$words" || fail "--help names $o, the completion does not offer it"
    done
fi
echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
