# Reading the bench's tmux pane, for the interactive real-target tests, which
# source this after setting $socket to their tmux server's socket.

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
