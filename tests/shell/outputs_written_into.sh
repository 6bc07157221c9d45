#!/usr/bin/env bash
# The bench's outputs (--trace, --transcript, --screen) as Unix users expect:
# a FIFO or /dev/stdout is written into, never replaced; a symlink is
# followed; a regular file is replaced through a temporary of its own, which
# a killed run leaves with the lines written so far; an output naming the
# drive image, or two naming one file, are refused at start.
#
# Needs $QUORVEX and $QUORVEX_DRIVE.  /dev/stdout is tried only in a private
# mount namespace with a /dev of its own (skipped where none can be made).
set -u
to_the_menu=$(realpath "$(dirname "$0")/to_the_menu.script")
: "${QUORVEX:?}" "${QUORVEX_DRIVE:?}"
QUORVEX=$(realpath "$QUORVEX") QUORVEX_DRIVE=$(realpath "$QUORVEX_DRIVE")
work=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

"$QUORVEX_DRIVE" create korva.drive || exit 1
cp korva.drive image.before
# Drive selection (SCSI commands in the trace), then E at the menu.
{ cat "$to_the_menu"; cat <<'EOF'
send E
EOF
} > select.script

# FIFOs: their readers get everything, and they stay FIFOs.
mkfifo trace.fifo transcript.fifo
# A reader that never sees a writer gives up rather than hang the test.
timeout 60 cat trace.fifo > trace.got &
timeout 60 cat transcript.fifo > transcript.got &
"$QUORVEX" --script select.script --trace trace.fifo --transcript transcript.fifo 2>err.txt \
    || fail "a run into FIFOs failed: $(cat err.txt)"
wait
[[ -p trace.fifo && -p transcript.fifo ]] || fail "a FIFO was replaced: $(ls -l)"
grep -q "TEST UNIT READY" trace.got || fail "the trace's reader got no trace"
grep -q "(C)onfig (M)odify" transcript.got || fail "the transcript's reader got no transcript"

# Symlinks are followed: to a file there (its permissions kept) and to one
# not there yet.  A user's own NAME.tmp is no temporary of the bench's.
mkdir real
echo old > real/trace.txt
chmod 640 real/trace.txt
ln -s real/trace.txt trace.link
ln -s real/transcript.txt transcript.link
echo mine > screen.txt.tmp
"$QUORVEX" --script select.script --trace trace.link --transcript transcript.link --screen screen.txt \
    2>err.txt || fail "a run through symlinks failed: $(cat err.txt)"
[[ -L trace.link && -L transcript.link ]] || fail "a symlink was replaced: $(ls -l)"
grep -q "TEST UNIT READY" real/trace.txt || fail "the symlink's target got no trace"
[[ $(stat -c %a real/trace.txt) == 640 ]] || fail "the replaced trace lost its permissions"
grep -q "(C)onfig (M)odify" real/transcript.txt || fail "the dangling symlink's target got no transcript"
[[ $(cat screen.txt.tmp) == mine ]] || fail "the user's screen.txt.tmp was taken over"
[[ -z $(ls real | grep -v '^trace.txt$\|^transcript.txt$') && -z $(ls | grep '\.txt\.' | grep -vx 'screen.txt.tmp') ]] \
    || fail "a temporary was left: $(ls . real)"

# Refused at start, one line, status 2, the image untouched.
ln -s korva.drive image.link
while IFS='|' read -r options said; do
    # shellcheck disable=SC2086  # the options are words
    "$QUORVEX" --script select.script $options 2>err.txt
    status=$?
    [[ $status -eq 2 ]] || fail "$options exited $status, not 2"
    [[ $(wc -l < err.txt) -eq 1 && $(cat err.txt) == "quorvex: $said" ]] \
        || fail "$options: wanted \"quorvex: $said\", got: $(cat err.txt)"
done <<'EOF'
--trace korva.drive|--trace korva.drive names the drive image
--screen image.link|--screen image.link names the drive image
--drive new.drive --transcript ./new.drive|--transcript ./new.drive names the drive image
--trace a.txt --transcript ./a.txt|--transcript ./a.txt and --trace a.txt name one file
--trace trace.link --screen real/trace.txt|--screen real/trace.txt and --trace trace.link name one file
EOF
printf 'expect "Hit a key to continue "\nscreen korva.drive\n' > dump.script
"$QUORVEX" --script dump.script 2>err.txt
[[ $? -eq 2 && $(cat err.txt) == "quorvex: script line 2: screen korva.drive names the drive image" ]] \
    || fail "a screen step naming the drive image was not refused: $(cat err.txt)"
cmp -s korva.drive image.before || fail "a refused run changed the drive image"
[[ ! -e new.drive && ! -e a.txt ]] || fail "a refused run made a file: $(ls)"

# A killed run: the trace and the transcript were written as it went, whole
# lines, into their temporaries (the final names never appear); a FIFO's
# reader has seen the transcript's lines.
{ sed '$d' select.script; echo "wait 600"; } > stays.script
timeout 60 cat transcript.fifo > killed.got &
"$QUORVEX" --script stays.script --real-time --trace killed-trace.txt --transcript transcript.fifo 2>/dev/null &
bench=$!
pids+=("$bench")
for _ in $(seq 300); do
    grep -q "CONTINUE PROGRAM FROM MODIFY MODE" killed.got 2>/dev/null && break
    sleep 0.1
done
kill -TERM "$bench"
wait "$bench"
status=$?
wait
[[ $status -eq 143 ]] || fail "the killed run ended with $status, not by SIGTERM"
grep -q "CONTINUE PROGRAM FROM MODIFY MODE" killed.got || fail "the FIFO's reader had not seen the menu before the kill"
# The menu's prompt line, not ended when the run was killed, never went out.
! grep -q "(C)onfig (M)odify" killed.got || fail "the FIFO's reader got a line not yet ended"
[[ ! -e killed-trace.txt ]] || fail "a killed run's trace took its final name"
temporary=$(ls killed-trace.txt.?????? 2>/dev/null)
if [[ -z $temporary ]]; then
    fail "a killed run left no temporary trace: $(ls)"
else
    grep -q "TEST UNIT READY" "$temporary" || fail "the killed run's trace holds no command"
    [[ $(tail -c 1 "$temporary" | od -An -c | tr -d ' ') == '\n' ]] || fail "the killed run's trace ends mid-line"
fi

# /dev/stdout and /dev/stderr: the bench's own streams, in a mount namespace
# whose /dev is a scratch one, so that no fault could touch the machine's.
if unshare -m true 2>/dev/null; then
    unshare -m bash -c '
        set -e
        mount --make-rprivate /
        dev=$(mktemp -d "$PWD/dev.XXXXXX")
        mount -t tmpfs tmpfs "$dev"
        for node in null urandom; do touch "$dev/$node"; mount --bind "/dev/$node" "$dev/$node"; done
        ln -s /proc/self/fd "$dev/fd"
        ln -s /proc/self/fd/1 "$dev/stdout"
        ln -s /proc/self/fd/2 "$dev/stderr"
        mount --move "$dev" /dev
        echo "before the run" > out.txt
        "$QUORVEX" --script select.script --transcript /dev/stdout --trace /dev/stderr >> out.txt 2> err.txt
        [[ -L /dev/stdout && -L /dev/stderr ]] || echo "FAIL: /dev/stdout or /dev/stderr was replaced"
        [[ -z $(ls -A /dev | grep -v "^fd$\|^null$\|^urandom$\|^stdout$\|^stderr$") ]] \
            || echo "FAIL: something was left in /dev: $(ls -A /dev)"
    ' > namespace.txt 2>&1 || fail "the namespace run failed: $(cat namespace.txt)"
    grep "FAIL" namespace.txt && failures=$((failures + 1))
    [[ $(head -n 1 out.txt) == "before the run" ]] || fail "/dev/stdout started over the file behind it"
    grep -q "(C)onfig (M)odify" out.txt || fail "the transcript did not reach /dev/stdout"
    grep -q "TEST UNIT READY" err.txt || fail "the trace did not reach /dev/stderr"
else
    echo "no private mount namespace here: /dev/stdout not tried"
fi

[[ $failures -eq 0 ]] && echo "outputs are written into, never replaced"
exit "$failures"
