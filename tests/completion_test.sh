#!/bin/bash
# The bash completion, loaded into bash as the user's shell loads it: what
# Tab offers after each start of a command line.
#   completion_test.sh COMPLETION
set -u
source "$1"
failed=0 passed=0
# offers LINE EXPECTED...: the words offered for LINE (completed at its end)
offers() {
    local line=$1; shift
    COMP_LINE=$line COMP_POINT=${#line}
    read -ra COMP_WORDS <<< "$line"
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    _vadizozo
    local got="${COMPREPLY[*]}" want="$*"
    if [[ $got == "$want" ]]; then passed=$((passed + 1))
    else echo "FAIL '$line': offered '$got', wanted '$want'"; failed=$((failed + 1)); fi
}
offers "vadizozo --set mo" "modem="
offers "vadizozo --set f" "forward_file= freq1= freq2= forward_by= forward_cmd= forward_delay= function_key="
offers "vadizozo --set modem=" "plain plus"
offers "vadizozo --set beep=O" "off on"
offers "vadizozo --set function_key=Sh" "Shift-F1 Shift-F2 Shift-F3 Shift-F4 Shift-F5 Shift-F6 Shift-F7 Shift-F8 Shift-F9 Shift-F10 Shift-F11 Shift-F12"
offers "vadizozo --set freq1=" ""
offers "vadizozo --pr" "--print"
offers "vadizozo --f" "--force"
echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
