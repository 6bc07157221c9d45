#!/usr/bin/env bash
# The drive image as the host's file: one program changes it at a time, a
# snapshot leaves it and the folder as they were, a symlink is followed to where it lives, a
# FIFO is refused at once, and a folder that takes no writes is said as such.
#
# Needs $QUORVEX and $QUORVEX_DRIVE.
set -u
to_the_menu=$(realpath "$(dirname "$0")/to_the_menu.script")

for program in QUORVEX QUORVEX_DRIVE; do
    if [[ -z "${!program:-}" || ! -x "${!program}" ]]; then
        echo "FAIL: $program must name the program"
        exit 1
    fi
done
work=$(mktemp -d)
bench_pid=
trap '[[ -n "$bench_pid" ]] && kill "$bench_pid" 2>/dev/null; rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
qd() { "$QUORVEX_DRIVE" "$@"; }
# Waits until process $1 holds the image's lock, as /proc/locks names its
# taker: the journal's file is there a moment before it is locked.
holds_the_image() {
    for _ in $(seq 200); do
        awk -v pid="$1" '$2 == "FLOCK" && $5 == pid { found = 1 } END { exit !found }' /proc/locks && return 0
        sleep 0.05
    done
    return 1
}

"$QUORVEX_DRIVE" samples . || exit 1
qd create korva.drive || exit 1

# A Go on a factory-fresh drive: it changes the EEPROM and stores code.
{ cat "$to_the_menu"; cat <<'SCRIPT'
send G
expect "[ESC]  to Exit: "
send x
expect "*  This is the last chance"
expect "[ESC]  to Exit: "
send x
expect "*  Cycle power to force reread"
expect "[ESC]  to Exit: "
send x
SCRIPT
} > go.script
printf 'expect "Hit a key to continue "\nwait 60\n' > waits.script

# ---- one holder ---------------------------------------------------------------

"$QUORVEX" --real-time --script waits.script 2>/dev/null &
bench_pid=$!
holds_the_image "$bench_pid" || fail "the bench $bench_pid never took the image"
before=$(cksum < korva.drive)
held="korva.drive: in use by process $bench_pid"
for command in "eeprom korva.drive 41=04" "info korva.drive" "fault korva.drive --clear"; do
    # shellcheck disable=SC2086
    qd $command > out.txt 2> err.txt; status=$?
    [[ $status -eq 2 ]] || fail "quorvex-drive $command beside a bench exited $status, not 2"
    [[ "$(cat err.txt)" == "quorvex-drive: $held" ]] || fail "quorvex-drive $command said: $(cat err.txt)"
done
"$QUORVEX" --script go.script > /dev/null 2> err.txt; status=$?
[[ $status -eq 2 ]] || fail "a second bench on the image exited $status, not 2"
[[ "$(cat err.txt)" == "quorvex: $held" ]] || fail "a second bench said: $(cat err.txt)"
"$QUORVEX" --snapshot --script go.script > /dev/null 2> err.txt
grep -qxF "quorvex: $held" err.txt || fail "a snapshot beside a bench said: $(cat err.txt)"
[[ "$(cksum < korva.drive)" == "$before" ]] || fail "the image changed while another program held it"
kill "$bench_pid"; wait "$bench_pid" 2>/dev/null; bench_pid=

# Readers share: a snapshot run and the tool's reading commands side by side.
"$QUORVEX" --snapshot --real-time --script waits.script 2>/dev/null &
bench_pid=$!
holds_the_image "$bench_pid" || fail "the bench $bench_pid never took the image"
qd info korva.drive > /dev/null 2> err.txt || fail "info beside a snapshot run: $(cat err.txt)"
qd eeprom korva.drive 41=04 > /dev/null 2> err.txt && fail "a change went through beside a snapshot run"
kill "$bench_pid"; wait "$bench_pid" 2>/dev/null; bench_pid=

# ---- a stale lock -------------------------------------------------------------------

# A process that took the lock and exited, leaving it held by a process it
# started (which had the journal open by inheritance): the lock is stale.
# The journal's records are kept.
python3 - <<'PY' &
import fcntl, os, time
fd = os.open("korva.drive.journal", os.O_RDWR | os.O_CREAT, 0o644)
fcntl.flock(fd, fcntl.LOCK_EX)
open("taker.pid", "w").write(str(os.getpid()))
child = os.fork()
if child == 0:
    time.sleep(30)
    os._exit(0)
open("holder.pid", "w").write(str(child))
PY
wait $!
taker=$(cat taker.pid)
stale="korva.drive: the lock of process $taker, which has exited, was stale: taken"
qd eeprom korva.drive 41=04 > /dev/null 2> err.txt || fail "a change beside a stale lock: $(cat err.txt)"
[[ "$(cat err.txt)" == "quorvex-drive: $stale" ]] || fail "a stale lock was said as: $(cat err.txt)"
[[ $(qd eeprom korva.drive 41 2>/dev/null) == "04" ]] || fail "the change beside a stale lock is not in the image"
kill "$(cat holder.pid)"
qd eeprom korva.drive 41=00 > /dev/null

# ---- --snapshot -------------------------------------------------------------------

# A rehearsal leaves the folder as it was: no control file made, none changed.
# (The image and its journal are the drive's, checked on their own.)
folder_state() { find . -type f ! -name err.txt ! -name 'korva.drive*' -exec cksum {} + | sort; }
mv QUORVEX.CFG kept.cfg 2>/dev/null
before=$(cksum < korva.drive) folder_before=$(folder_state)
"$QUORVEX" --snapshot --script go.script > /dev/null 2> err.txt; status=$?
[[ $status -eq 0 ]] || fail "a Go with --snapshot exited $status: $(cat err.txt)"
[[ "$(cksum < korva.drive)" == "$before" ]] || fail "a Go with --snapshot changed the image"
[[ ! -e korva.drive.journal ]] || fail "a Go with --snapshot left a journal"
[[ "$(folder_state)" == "$folder_before" ]] || fail "a Go with --snapshot changed the folder: $(ls)"
mv kept.cfg QUORVEX.CFG 2>/dev/null
grep -qxF "quorvex: --snapshot: the drive's changes are dropped; korva.drive is as it was" err.txt \
    || fail "a Go with --snapshot did not say so at the end: $(cat err.txt)"
"$QUORVEX" --script go.script > /dev/null 2> err.txt || fail "a Go: $(cat err.txt)"
[[ "$(cksum < korva.drive)" != "$before" ]] || fail "the same Go without --snapshot changed nothing"
[[ ! -e korva.drive.journal ]] || fail "a Go that ended left its journal"

# ---- a symlinked image ----------------------------------------------------------

mkdir images && qd create images/unit7.drive && ln -s images/unit7.drive link.drive
qd eeprom link.drive 100=42 > /dev/null || fail "eeprom through a symlink"
[[ $(qd eeprom images/unit7.drive 100) == "42" ]] || fail "the link's target lacks the tool's change"
before=$(cksum < images/unit7.drive)
"$QUORVEX" --drive link.drive --script go.script > /dev/null 2>&1 || fail "a Go through a symlink"
[[ -L link.drive ]] || fail "the symlink was replaced by a file"
[[ "$(cksum < images/unit7.drive)" != "$before" ]] || fail "the link's target lacks the Go's changes"
ls images | grep -qvE '^unit7\.drive$' && fail "files left beside the target: $(ls images)"

# ---- files that would block ----------------------------------------------------

mkfifo fifo.drive
timeout 20 "$QUORVEX" --drive fifo.drive --script go.script > /dev/null 2> err.txt; status=$?
[[ $status -eq 2 ]] || fail "a FIFO as the image: exit $status, not 2"
[[ "$(cat err.txt)" == "quorvex: fifo.drive: not a regular file" ]] || fail "a FIFO as the image: $(cat err.txt)"
timeout 20 "$QUORVEX_DRIVE" info fifo.drive > /dev/null 2> err.txt; status=$?
[[ $status -eq 2 && "$(cat err.txt)" == "quorvex-drive: fifo.drive: not a regular file" ]] \
    || fail "quorvex-drive info on a FIFO: exit $status: $(cat err.txt)"

# ---- a folder that takes no more bytes ------------------------------------------

qd create korva.drive --force
"$QUORVEX" --script go.script > /dev/null 2>&1  # the control file, written while it can be
qd create korva.drive --force
before=$(cksum < korva.drive)
# Standard error goes through a pipe: the limit holds for every file written.
# SIGXFSZ keeps its default here: each program must ignore it itself.
(ulimit -f 0; exec "$QUORVEX" --script go.script) 2>&1 > /dev/null | cat > err.txt
[[ "$(head -n 1 err.txt)" == "quorvex: korva.drive cannot be written: File too large" ]] \
    || fail "an unwritable image was not said at start: $(cat err.txt)"
[[ $(grep -c "cannot be written" err.txt) -eq 2 ]] || fail "the run did not end saying so again: $(cat err.txt)"
[[ "$(cksum < korva.drive)" == "$before" ]] || fail "the unwritable image changed"
(ulimit -f 0; exec "$QUORVEX_DRIVE" eeprom korva.drive 41=04) 2>&1 > /dev/null | cat > err.txt
status=${PIPESTATUS[0]}
[[ $status -eq 2 && "$(cat err.txt)" == "quorvex-drive: korva.drive cannot be written: File too large" ]] \
    || fail "quorvex-drive on an unwritable image: exit $status: $(cat err.txt)"

if [[ $failures -gt 0 ]]; then
    echo "$failures failure(s)"
    exit 1
fi
echo "ok"
