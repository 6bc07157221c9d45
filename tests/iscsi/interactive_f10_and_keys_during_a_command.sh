#!/usr/bin/env bash
# F10 while a command waits on a unit that does not answer (tgtd stopped with
# SIGSTOP): the page and the status line stay live, and the bench ends at
# once, abandoning the command, rather than when the unit's answer wait runs
# out (100 s).  A key typed meanwhile reaches the engine as on the modelled
# drive, and the connection outlives the command given up.  Runs under with_tgtd.py, which names the target and tgtd's PID.
set -u
: "${QUORVEX:?}" "${QUORVEX_TARGET:?run this under tests/iscsi/with_tgtd.py}" "${TGTD_PID:?}"
QUORVEX=$(realpath "$QUORVEX")
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
# Each bench gets a tmux server of its own: a server just told to end may
# still hold its socket when the next one starts.
runs=0
socket="$work/tmux.$runs"
kill_servers() { local s; for s in "$work"/tmux.*; do tmux -S "$s" kill-server >/dev/null 2>&1; done; }
trap 'kill -CONT "$TGTD_PID" 2>/dev/null; kill_servers; rm -rf "$work"' EXIT
cd "$work" || exit 1
echo "set -g status off" > tmux.conf

source "$here/tmux_pane.sh"

# The trace as far as the running bench has written it: the lines go to a
# uniquely named temporary beside trace.txt until the run ends.
trace_so_far() { cat trace.txt.?????? 2>/dev/null; }

# Starts the bench in a fresh pane and brings it to a TEST UNIT READY that the
# stopped unit does not answer.
bench_with_a_stuck_command() {
    tmux -S "$socket" kill-server >/dev/null 2>&1
    runs=$((runs + 1))
    socket="$work/tmux.$runs"
    rm -f status trace.txt trace.txt.??????
    kill -CONT "$TGTD_PID"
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
}

# Waits (at most 5 s) for the bench to end; its status 7 (ended by the
# operator) and the F10 line.
ended_by_f10() {
    local i
    for ((i = 0; i < 100; i++)); do
        [[ -s status ]] && break
        sleep 0.05
    done
    [[ -s status ]] || { echo "FAIL [$1]: F10 did not end the bench within 5 s"; pane; exit 1; }
    [[ "$(cat status)" == 7 ]] || { echo "FAIL [$1]: F10 ended the bench with status $(cat status)"; pane; exit 1; }
    pane | grep -qF "quorvex: bench ended with F10" || { echo "FAIL [$1]: no F10 line"; pane; exit 1; }
}

bench_with_a_stuck_command
tmux -S "$socket" send-keys -t bench F10
start=$(date +%s%N)
ended_by_f10 "F10 during the command"
took_ms=$((($(date +%s%N) - start) / 1000000))
echo "F10 during a command to a stopped unit ended the bench after $took_ms ms"
# F10 let the unit go: a bench started now takes it (one that found it
# reserved would end at once with status 2).
kill -CONT "$TGTD_PID"
"$QUORVEX" --script /dev/null --target "$QUORVEX_TARGET" 2>taken.err
[[ $? -ne 2 ]] || { echo "FAIL: after F10 the unit was still held: $(cat taken.err)"; exit 1; }

# SIGTERM ends an interactive bench on a real target in order: the page and
# the reason are left on the terminal, the shell sees the signal, and the
# unit is let go.
tmux -S "$socket" kill-server >/dev/null 2>&1
runs=$((runs + 1))
socket="$work/tmux.$runs"
rm -f status pid
printf 'echo $$ > pid\nexec "%s" --target "%s"\n' "$QUORVEX" "$QUORVEX_TARGET" > bench.sh
tmux -S "$socket" -f tmux.conf new-session -d -s bench -x 100 -y 30 "sh -c 'sh bench.sh; echo \$? > status; exec sleep 600'"
wait_for "Hit a key to continue"
kill -TERM "$(cat pid)"
for ((i = 0; i < 100; i++)); do
    [[ -s status ]] && break
    sleep 0.05
done
[[ "$(cat status 2>/dev/null)" == 143 ]] || { echo "FAIL: SIGTERM ended the bench with status $(cat status 2>/dev/null)"; pane; exit 1; }
pane | grep -qF "quorvex: the bench ended by SIGTERM" || { echo "FAIL: no SIGTERM line"; pane; exit 1; }
"$QUORVEX" --script /dev/null --target "$QUORVEX_TARGET" 2>taken.err
[[ $? -ne 2 ]] || { echo "FAIL: after SIGTERM the unit was still held: $(cat taken.err)"; exit 1; }

# A key reaches the engine, which gives the command up and resets the bus;
# the unit, going on, answers the command given up too late, and the
# connection serves the commands after it.
bench_with_a_stuck_command
tmux -S "$socket" send-keys -t bench x
for ((i = 0; i < 100; i++)); do
    trace_so_far | grep -q 'TEST UNIT READY .* timed out bytes=0$' && break
    sleep 0.05
done
trace_so_far | grep -A1 'TEST UNIT READY .* timed out bytes=0$' | grep -q 'bus reset (adapter)$' ||
    { echo "FAIL: a key during the command did not reach the engine's key abort"; trace_so_far; pane; exit 1; }
kill -CONT "$TGTD_PID"
wait_for "(C)onfig (M)odify"
tmux -S "$socket" send-keys -t bench e
for ((i = 0; i < 200; i++)); do
    [[ -s status ]] && break
    sleep 0.05
done
[[ -s status ]] || { echo "FAIL: the exit after the key abort did not end"; trace_so_far; pane; exit 1; }
! grep -q ' lost' trace.txt && tac trace.txt | sed '/bus reset (adapter)/q' | grep -q 'TEST UNIT READY .* check condition sense=06/29/00' ||
    { echo "FAIL: the connection did not serve the exit's commands after the key abort"; cat trace.txt; exit 1; }
echo "a key during the command reached the engine; the connection served the commands after it"
