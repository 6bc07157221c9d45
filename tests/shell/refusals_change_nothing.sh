#!/usr/bin/env bash
# Help and refusals, as a new user meets them: -h is help everywhere, a
# command's --help is its own usage, and a command line refused (an option
# unknown, a script that is a folder, an interactive start without a
# terminal, a fault that does not parse) says why with status 2 and leaves
# the folder as it was: no drive image made, no output begun.
#
# Needs $QUORVEX and $QUORVEX_DRIVE.
set -u
: "${QUORVEX:?}" "${QUORVEX_DRIVE:?}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# program | arguments | status | what standard output begins with, or the
# last line of standard error for a refusal
while IFS='|' read -r program arguments want_status want_text; do
    [[ -z $program || $program == '#'* ]] && continue
    folder=$(mktemp -d "$work/case.XXXXXX")
    mkdir "$folder/scripts"
    case $program in
        quorvex) binary=$QUORVEX ;;
        quorvex-drive) binary=$QUORVEX_DRIVE ;;
    esac
    # shellcheck disable=SC2086  # the arguments are words
    (cd "$folder" && exec "$binary" $arguments </dev/null >out.txt 2>err.txt)
    status=$?
    what="$program $arguments"
    [[ $status -eq $want_status ]] || fail "$what: exit $status, not $want_status: $(cat "$folder/err.txt")"
    if [[ $want_status -eq 0 ]]; then
        [[ $(head -n 1 "$folder/out.txt") == "$want_text"* ]] || fail "$what: printed $(head -n 1 "$folder/out.txt")"
    else
        [[ $(tail -n 1 "$folder/err.txt") == "$want_text" ]] || fail "$what: said $(cat "$folder/err.txt")"
    fi
    left=$(cd "$folder" && ls -A | grep -vxE 'out.txt|err.txt|scripts' | paste -sd' ')
    [[ -z $left ]] || fail "$what: left $left"
done <<'CASES'
quorvex|-h|0|usage: quorvex [BENCH OPTIONS]
quorvex|--no-drive -h --transcript t.txt|0|usage: quorvex [BENCH OPTIONS]
quorvex|--no-such-option|2|quorvex: unknown bench option --no-such-option (see --help)
quorvex|--transcript t.txt --trace t.trace|2|quorvex: the interactive bench needs a terminal on standard input and output (use --script to run headless)
quorvex|--script scripts --transcript t.txt|2|quorvex: cannot read script scripts: is a folder
quorvex|--drive new.drive --fault op=zz,bogus --script /dev/null|2|quorvex: bad fault 'op=zz,bogus': op: 'zz' is not a hex opcode, any or reads
quorvex-drive|-h|0|usage: quorvex-drive COMMAND
quorvex-drive|create -h|0|usage: quorvex-drive create FILE
quorvex-drive|create korva.drive --help|0|usage: quorvex-drive create FILE
quorvex-drive|samples . -h|0|usage: quorvex-drive samples DIR
quorvex-drive|create korva.drive --no-such-option|2|quorvex-drive: create: unknown option '--no-such-option'
CASES

if [[ $failures -ne 0 ]]; then
    echo "$failures failure(s)"
    exit 1
fi
echo "refusals change nothing: all cases passed"
