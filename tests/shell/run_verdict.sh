#!/usr/bin/env bash
# The run's verdict: the utility's exit status is the bench's (a script's
# own status outranks it), and the last line on standard error says how the
# run ended, with the screen's last line (a page drawn by cursor moves is no
# one line of the transcript).
#
# Needs $QUORVEX.
set -u
to_the_menu=$(realpath "$(dirname "$0")/to_the_menu.script")
: "${QUORVEX:?}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The shared way to the menu, its line ends written as the cases' \n.
to_menu=$(sed 's/$/\\n/' "$to_the_menu" | tr -d '\n')
menu='Enter (E)xit (H)elp (R)estore (S)ave (G)o (V)irgin (U)pdate (C)onfig (M)odify'

# A control file's name long enough to wrap the message naming it.
long_name=$(printf 'A%.0s' {1..90}).CFG
to_drive_0=$(head -n 8 "$to_the_menu" | sed 's/$/\\n/' | tr -d '\n')

# name | bench options | script | status | last line on standard error
cases=(
    "a message wrapped over two rows, cut after a word|$long_name|$to_drive_0|1|quorvex: the utility ended on a failure: Can't open control file ..."
    "E at the menu||${to_menu}send E\n|0|quorvex: the utility ended its run: $menu"
    "escape at the drive-ready prompt||expect \"Hit a key to continue \"\nsend x\nexpect \"any other key when drive is ready \"\nsend <ESC>\n|1|quorvex: the utility ended on a failure: Hit escape to exit, any other key when drive is ready"
    "the failure of a run with steps unused|--no-adapter|expect \"not available\"\nexpect \"never\"\n|5|quorvex: the utility ended on a failure: Requested host adapter not available: exiting QUORVEX"
    "a run stopped at a page drawn by cursor moves (help)||${to_menu}send H\nexpect \"never\"\n|4|quorvex: the bench stopped the utility: Enter PAGE-UP PAGE-DOWN to scan help text, (ESC) to return to program"
    "a run the bench stopped|--no-drive|expect \"Hit a key to continue \"\nsend x\nexpect \"any other key when drive is ready \"\nsend x\nexpect \"or escape to exit \"\nsend 0\nexpect \"never\"\n|4|quorvex: the bench stopped the utility: Hit escape to exit; or enter drive ID again"
)
for c in "${cases[@]}"; do
    IFS='|' read -r name options script want_status want_line <<<"$c"
    rm -f korva.drive
    printf "$script" > run.script
    # shellcheck disable=SC2086  # the options are words
    "$QUORVEX" --script run.script $options 2>err.txt
    status=$?
    [[ $status -eq $want_status ]] || fail "$name: exit $status, not $want_status: $(cat err.txt)"
    [[ $(tail -n 1 err.txt) == "$want_line" ]] || fail "$name: the last line is \"$(tail -n 1 err.txt)\", not \"$want_line\""
done

# A headless run ended by a signal says so, and ends by it (128 + its number).
for signal_status in "TERM 143" "HUP 129"; do
    read -r signal want_status <<<"$signal_status"
    rm -f korva.drive korva.drive.journal t.txt.*
    printf 'expect "Hit a key to continue "\nwait 600\n' > run.script
    "$QUORVEX" --script run.script --real-time --transcript t.txt 2>err.txt &
    bench=$!
    for _ in $(seq 100); do
        compgen -G 't.txt.*' >/dev/null && break
        sleep 0.05
    done
    kill -"$signal" "$bench"
    wait "$bench"
    status=$?
    [[ $status -eq $want_status ]] || fail "SIG$signal: exit $status, not $want_status"
    [[ $(tail -n 1 err.txt) == "quorvex: the bench ended by SIG$signal"* ]] ||
        fail "SIG$signal: the last line is \"$(tail -n 1 err.txt)\""
done

if ((failures > 0)); then
    echo "$failures failure(s)"
    exit 1
fi
echo "run verdict: all cases passed"
