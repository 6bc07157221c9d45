#!/usr/bin/env bash
# The interactive bench with a real target, in a detached tmux pane of a
# private tmux server: the status line names the target, F12 is refused with
# a notice (the target's power is not the bench's), F10 still ends the bench.
# Runs under with_tgtd.py, which names the target in $QUORVEX_TARGET.
set -u
: "${QUORVEX:?}" "${QUORVEX_TARGET:?run this under tests/iscsi/with_tgtd.py}"
QUORVEX=$(realpath "$QUORVEX")
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
socket="$work/tmux.socket"
trap 'tmux -S "$socket" kill-server >/dev/null 2>&1; rm -rf "$work"' EXIT
cd "$work" || exit 1
echo "set -g status off" > tmux.conf

source "$here/tmux_pane.sh"

tmux -S "$socket" -f tmux.conf new-session -d -s bench -x 100 -y 30 \
    "sh -c '\"$QUORVEX\" --target \"$QUORVEX_TARGET\"; echo \$? > status; exec sleep 600'"
wait_for "Hit a key to continue"
wait_for "$QUORVEX_TARGET: real"
pane | grep -q "F12 power" && { echo "FAIL: the status line offers F12 for a real target"; pane; exit 1; }
tmux -S "$socket" send-keys -t bench F12
wait_for "F12 refused: a real target's power is not the bench's"
tmux -S "$socket" send-keys -t bench F10
for ((i = 0; i < 200; i++)); do
    [[ -s status ]] && break
    sleep 0.1
done
[[ "$(cat status 2>/dev/null)" == 7 ]] || { echo "FAIL: F10 did not end the bench (status $(cat status 2>/dev/null))"; exit 1; }
echo "F12 refused for a real target; F10 ends the bench"
