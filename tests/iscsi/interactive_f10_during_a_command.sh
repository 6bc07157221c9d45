#!/usr/bin/env bash
# F10 while a command waits on a unit that does not answer (tgtd stopped with
# SIGSTOP): the page and the status line stay live, and the bench ends at
# once, abandoning the command, rather than when the unit's answer wait runs
# out (100 s).  Runs under with_tgtd.py, which names the target and tgtd's PID.
set -u
: "${QUORVEX:?}" "${QUORVEX_TARGET:?run this under tests/iscsi/with_tgtd.py}" "${TGTD_PID:?}"
QUORVEX=$(realpath "$QUORVEX")
work=$(mktemp -d)
socket="$work/tmux.socket"
trap 'kill -CONT "$TGTD_PID" 2>/dev/null; tmux -S "$socket" kill-server >/dev/null 2>&1; rm -rf "$work"' EXIT
cd "$work" || exit 1
echo "set -g status off" > tmux.conf

pane() { tmux -S "$socket" capture-pane -p -t bench 2>/dev/null; }
# Waits (at most 20 s) until the pane shows TEXT.
wait_for() {
    local i
    for ((i = 0; i < 200; i++)); do
        pane | grep -qF -- "$1" && return 0
        sleep 0.1
    done
    echo "FAIL: the pane never showed: $1"
    pane
    exit 1
}

tmux -S "$socket" -f tmux.conf new-session -d -s bench -x 100 -y 30 \
    "sh -c '\"$QUORVEX\" --target \"$QUORVEX_TARGET\" --trace trace.txt; echo \$? > status; exec sleep 600'"
wait_for "Hit a key to continue"
tmux -S "$socket" send-keys -t bench x
wait_for "any other key when drive is ready"
tmux -S "$socket" send-keys -t bench x
wait_for "or escape to exit"
kill -STOP "$TGTD_PID"
tmux -S "$socket" send-keys -t bench 0
# The status line follows the command the unit does not answer.
wait_for "TEST UNIT READY"
tmux -S "$socket" send-keys -t bench F10
start=$(date +%s%N)
for ((i = 0; i < 100; i++)); do
    [[ -s status ]] && break
    sleep 0.05
done
took_ms=$((($(date +%s%N) - start) / 1000000))
[[ -s status ]] || { echo "FAIL: F10 did not end the bench within 5 s"; pane; exit 1; }
[[ "$(cat status)" == 0 ]] || { echo "FAIL: F10 ended the bench with status $(cat status)"; pane; exit 1; }
pane | grep -qF "quorvex: bench ended with F10" || { echo "FAIL: no F10 line"; pane; exit 1; }
echo "F10 during a command to a stopped unit ended the bench after $took_ms ms"
