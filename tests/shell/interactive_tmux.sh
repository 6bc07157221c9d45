#!/usr/bin/env bash
# The interactive bench in a real terminal: quorvex runs in a detached tmux
# pane of a private tmux server, and the pane's text is read back with
# capture-pane.  Each run goes through a small wrapper that records the
# terminal's settings before and after and quorvex's exit status, so a
# terminal left raw, or left on the alternate screen, shows.
#
# Needs $QUORVEX; uses $QUORVEX_DRIVE to create the image when it is built.
set -u

if ! command -v tmux >/dev/null 2>&1; then
    echo "tmux is not installed: interactive front-end test skipped"
    exit 0
fi
if [[ -z "${QUORVEX:-}" || ! -x "$QUORVEX" ]]; then
    echo "FAIL: QUORVEX must name the quorvex program"
    exit 1
fi
# The runs happen in a scratch folder.
QUORVEX=$(realpath "$QUORVEX")
[[ -n "${QUORVEX_DRIVE:-}" ]] && QUORVEX_DRIVE=$(realpath "$QUORVEX_DRIVE")

work=$(mktemp -d)
# Each case has a tmux server of its own, on a socket in the scratch folder.
runs=0
socket=
session=bench
failures=0
stop_servers() {
    local s
    for s in "$work"/tmux.*; do
        [[ -S "$s" ]] && tmux -S "$s" kill-server >/dev/null 2>&1
    done
}
trap 'stop_servers; rm -rf "$work"' EXIT
trap 'exit 1' INT TERM HUP

cd "$work" || exit 1
if [[ -n "${QUORVEX_DRIVE:-}" && -x "$QUORVEX_DRIVE" ]]; then
    "$QUORVEX_DRIVE" create korva.drive || { echo "FAIL: quorvex-drive create"; exit 1; }
fi

# No tmux status bar: the pane is the whole window.
echo "set -g status off" > tmux.conf

cat > run.sh <<'EOF'
#!/bin/sh
stty -g > before.stty
# shellcheck disable=SC2086  # the bench options are words
sh -c 'echo $$ > quorvex.pid; exec "$0" "$@"' "$QUORVEX" --drive korva.drive $BENCH_OPTIONS
echo $? > status
stty -g > after.stty
echo "BENCH RUN OVER"
# Stays, so that tmux still reports the terminal's modes as left.
exec sleep 600
EOF

pane() { tmux -S "$socket" capture-pane -p -t "$session" 2>/dev/null; }
pane_flag() { tmux -S "$socket" display-message -p -t "$session" "#{$1}" 2>/dev/null; }

# wait_for TEXT SECONDS: polls the pane until TEXT shows.
wait_for() {
    local deadline=$((SECONDS + $2))
    while ((SECONDS < deadline)); do
        pane | grep -qF -- "$1" && return 0
        sleep 0.2
    done
    return 1
}

fail() {
    echo "FAIL [$case_name]: $*"
    echo "--- pane:"
    pane
    echo "---"
    failures=$((failures + 1))
}

# start COLS ROWS [BENCH OPTIONS]: a fresh pane of that size running the
# wrapper.
start() {
    stop_servers
    runs=$((runs + 1))
    socket="$work/tmux.$runs"
    rm -f before.stty after.stty status quorvex.pid
    local command
    command=$(printf 'env QUORVEX=%q BENCH_OPTIONS=%q LC_ALL=C.UTF-8 TERM=screen sh %q' \
        "$QUORVEX" "${*:3}" "$work/run.sh")
    if ! tmux -S "$socket" -f tmux.conf new-session -d -s "$session" -x "$1" -y "$2" "$command"; then
        fail "tmux could not start a session"
        return 1
    fi
}

# finished STATUS: the wrapper got control back with quorvex's exit status
# STATUS, the terminal's settings are as before, the screen is the normal one
# and the cursor shows.
finished() {
    if ! wait_for "BENCH RUN OVER" 30; then
        fail "quorvex did not end"
        return 1
    fi
    [[ "$(cat status 2>/dev/null)" == "$1" ]] || fail "exit status $(cat status 2>/dev/null), wanted $1"
    cmp -s before.stty after.stty || fail "terminal settings not restored: $(cat before.stty) -> $(cat after.stty)"
    [[ "$(pane_flag alternate_on)" == 0 ]] || fail "still on the alternate screen"
    [[ "$(pane_flag cursor_flag)" == 1 ]] || fail "cursor left hidden"
    [[ "$(pane_flag keypad_cursor_flag)" == 0 ]] || fail "keypad left in application mode"
}

# last_words PAGE_LINE CLOSING: once the bench has ended, the terminal keeps
# the page's used rows, the last of them containing PAGE_LINE, and right under
# it the line CLOSING saying why the bench ended.
last_words() {
    local text above
    text=$(pane)
    if ! grep -qxF -- "$2" <<<"$text"; then
        fail "no closing line \"$2\" after the run"
        return 1
    fi
    above=$(grep -xF -B1 -- "$2" <<<"$text" | head -n 1)
    [[ "$above" == *"$1"* ]] || fail "the line above \"$2\" is \"$above\", not the page's last \"$1\""
}

case_name="title, banner and prompt at 80 x 26; F12 shows; Ctrl-C is a key; Escape ends on a failure; the page stays"
if start 80 26; then
    if ! wait_for "Hit a key to continue" 60; then
        fail "no title screen"
    else
        status_line=$(pane | sed -n 26p)
        for want in "korva.drive: " "ROM" "idle" "F12 power" "F10 quit" "Ctrl-\\"; do
            [[ "$status_line" == *"$want"* ]] || fail "status line lacks \"$want\": $status_line"
        done
        # F12: the power goes off, the drive comes up again, and for a few
        # seconds the status line says so; then it reads as before.
        tmux -S "$socket" send-keys -t "$session" F12
        if ! wait_for "power off > on" 10; then
            fail "F12 does not show on the status line"
        else
            status_line=$(pane | sed -n 26p)
            [[ "$status_line" == *"ROM mode, spinning up"* ]] || fail "no mode and spin-up after F12: $status_line"
            wait_for "korva.drive: ROM, spinning  idle" 30 || fail "the status line did not settle after F12"
        fi
        # Raw mode: Ctrl-C must reach the program as a key, not stop it.
        tmux -S "$socket" send-keys -t "$session" C-c
        if ! wait_for "QUORVEX DOWNLOAD PROGRAM FOR KORVA FAMILY DRIVES" 30; then
            fail "no banner after a key at the title"
        elif ! wait_for "Hit escape to exit, any other key when drive is ready" 30; then
            fail "no drive-ready prompt"
        else
            tmux -S "$socket" send-keys -t "$session" Escape
            finished 1 &&
                last_words "Hit escape to exit, any other key when drive is ready" "quorvex: the program ended with exit status 1"
            # The verdict, one line on standard error, wraps in the pane.
            pane | grep -qF "quorvex: the utility ended on a failure: Hit escape to exit" ||
                fail "no verdict after the page"
        fi
    fi
fi

case_name="70 x 20 shows a notice; grown to 80 x 26 it shows the page; F10 ends"
if start 70 20; then
    if ! wait_for "the terminal is 70 x 20" 60; then
        fail "no notice on a small terminal"
    else
        tmux -S "$socket" resize-window -t "$session" -x 80 -y 26
        # The status line comes only with the page (the title or, later, the
        # banner: both name the program).
        if ! wait_for "F10 quit" 30; then
            fail "the page did not follow the resize"
        else
            pane | grep -qF "the terminal is" && fail "notice still shown after the resize"
            wait_for "QUORVEX" 10 || fail "no page after the resize"
            tmux -S "$socket" send-keys -t "$session" F10
            finished 7 && last_words "" "quorvex: bench ended with F10"
            pane | grep -qF "QUORVEX" || fail "the page did not stay after F10"
        fi
    fi
fi

for ending in "F10 while hidden" "the page shown again"; do
    case_name="a key typed while the notice hides the page is held ($ending)"
    started=$SECONDS
    # The page is hidden only once the title is up: the program's own state,
    # which F10 must find on the page it leaves (a bench ended before the
    # program drew anything leaves no page).
    if start 80 26; then
        if ! wait_for "Hit a key to continue" 60; then
            fail "no title"
        elif ! tmux -S "$socket" resize-window -t "$session" -x 70 -y 20 ||
            ! wait_for "the terminal is 70 x 20" 30; then
            fail "no notice when the terminal shrank"
        elif ! tmux -S "$socket" send-keys -t "$session" x ||
            ! wait_for "Keys typed now wait until the page shows: 1 held." 10; then
            fail "the notice does not count the key it holds"
        elif [[ "$ending" == F10* ]]; then
            # F10 is never held: the bench ends with the title still up, as
            # the program never saw the key.
            tmux -S "$socket" send-keys -t "$session" F10
            # On a loaded machine the title may have given way after its 30
            # counts on its own; the held key would have passed the banner's
            # prompt as well, so that prompt is still up.
            if ((SECONDS - started < 25)); then
                finished 7 && last_words "Hit a key to continue" "quorvex: bench ended with F10"
            else
                finished 7 && last_words "any other key when drive is ready" "quorvex: bench ended with F10"
            fi
        else
            tmux -S "$socket" resize-window -t "$session" -x 80 -y 26
            # The held key passes the title once the page shows.
            wait_for "Hit escape to exit, any other key when drive is ready" 30 ||
                fail "the held key did not reach the program when the page showed"
            tmux -S "$socket" send-keys -t "$session" Escape
            finished 1
        fi
    fi
done

# until_a_command_in_flight: past the title and the drive-ready prompt to
# drive 0, whose TEST UNIT READY (never completing) shows on the status line.
until_a_command_in_flight() {
    if ! wait_for "Hit a key to continue" 60; then
        fail "no title screen"
    elif ! tmux -S "$socket" send-keys -t "$session" Enter || ! wait_for "any other key when drive is ready" 30; then
        fail "no drive-ready prompt"
    elif ! tmux -S "$socket" send-keys -t "$session" Enter || ! wait_for "Enter drive SCSI ID" 30; then
        fail "no drive ID prompt"
    elif ! tmux -S "$socket" send-keys -t "$session" 0 || ! wait_for "TEST UNIT READY" 30; then
        fail "no command in flight on the status line"
    else
        return 0
    fi
    return 1
}

case_name="a command in flight shows with its elapsed time; F10 ends it at once"
elapsed() { pane | sed -n 26p | sed -n 's/.*TEST UNIT READY \([0-9]*\.[0-9]\) s \/ 120 s.*/\1/p'; }
if start 80 26 --fault op=00,do=timeout,times=all; then
    if until_a_command_in_flight; then
        first=$(elapsed)
        sleep 2
        second=$(elapsed)
        if [[ -z "$first" || -z "$second" ]] || ! awk -v a="$first" -v b="$second" 'BEGIN { exit !(b > a) }'; then
            fail "elapsed time not shown or not running: \"$first\" then \"$second\""
        fi
        tmux -S "$socket" send-keys -t "$session" F10
        # F10 mid-action is no success: a status of its own, and a verdict
        # that says the utility never ended.
        finished 7 && last_words "Enter drive SCSI ID" "quorvex: bench ended with F10"
        pane | grep -qF "quorvex: the operator ended the bench before the utility ended: " ||
            fail "no operator's verdict after F10"
    fi
fi

case_name="a key typed while a command runs says on the status line that it aborts the command"
if start 80 26 --fault op=00,do=timeout,times=all; then
    if until_a_command_in_flight; then
        tmux -S "$socket" send-keys -t "$session" x
        wait_for "key pressed: the command is aborted" 10 || fail "the status line does not say the key aborts the command"
        tmux -S "$socket" send-keys -t "$session" F10
        finished 7
    fi
fi

# Every signal that ends the bench gives the terminal back and is raised
# again: the shell sees the bench ended by it (128 + its number).
for signal_status_closing in "HUP 129 bench ended by SIGHUP (the terminal hung up)" \
    "TERM 143 bench ended by SIGTERM" "INT 130 bench ended by SIGINT" "QUIT 131 bench ended by SIGQUIT" \
    "USR1 138 bench ended by SIGUSR1" "SEGV 139 the bench crashed: SIGSEGV" "ABRT 134 the bench crashed: SIGABRT"; do
    read -r signal status closing <<<"$signal_status_closing"
    case_name="SIG$signal restores the terminal and leaves the page as last drawn"
    if start 80 26; then
        if ! wait_for "Hit a key to continue" 60; then
            fail "no title screen"
        else
            kill -"$signal" "$(cat quorvex.pid)"
            finished "$status" && last_words "Hit a key to continue" "quorvex: $closing"
        fi
    fi
done

if ((failures > 0)); then
    echo "$failures failure(s)"
    exit 1
fi
echo "interactive front end: all cases passed"
