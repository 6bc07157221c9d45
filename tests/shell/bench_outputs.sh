#!/usr/bin/env bash
# What the bench writes for its user is honest: an output path that cannot
# be written is refused before the run (exit 2, one line), an output whose
# write fails at the end makes the exit non-zero and leaves no file, and a
# drive image the bench had to create is announced.
#
# Needs $QUORVEX.
set -u
: "${QUORVEX:?}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# A run the program ends at once: no adapter, no drive image touched.
printf 'expect "Requested host adapter not available"\n' > ends.script

# Refused at start: status 2, one line naming the output, nothing made.
for opt in --transcript --screen --trace; do
    rm -f korva.drive
    "$QUORVEX" --script ends.script --no-adapter "$opt" missing-folder/out.txt 2>err.txt
    status=$?
    [[ $status -eq 2 ]] || fail "$opt to a missing folder exited $status, not 2"
    [[ $(wc -l < err.txt) -eq 1 ]] && grep -q "cannot write .*missing-folder/out.txt" err.txt \
        || fail "$opt to a missing folder did not say so in one line: $(cat err.txt)"
    [[ ! -e korva.drive ]] || fail "$opt to a missing folder: a drive image was made before the refusal"
done

# A write that fails at the end (the file size limit: every byte refused;
# standard error goes through a pipe, which the limit does not touch).
rm -f t.txt s.txt
(ulimit -f 0; exec "$QUORVEX" --script ends.script --no-adapter --no-drive \
    --transcript t.txt --screen s.txt) 2>&1 >/dev/null | cat > err.txt
status=${PIPESTATUS[0]}
[[ $status -ne 0 ]] || fail "a transcript that could not be written ended with status 0"
grep -q "cannot write transcript t.txt" err.txt || fail "the failed transcript was not named: $(cat err.txt)"
grep -q "cannot write screen s.txt" err.txt || fail "the failed screen was not named: $(cat err.txt)"
[[ ! -e t.txt ]] && ! compgen -G "[ts].txt.*" >/dev/null || fail "a failed write left a file behind: $(ls)"

# A screen step whose file cannot be written.
printf 'expect "Requested host adapter not available"\nscreen missing-folder/s.txt\n' > dump.script
"$QUORVEX" --script dump.script --no-adapter --no-drive 2>err.txt
status=$?
[[ $status -eq 2 ]] || fail "a screen step that could not write exited $status, not 2"
grep -q "script line 2: cannot write screen missing-folder/s.txt" err.txt \
    || fail "the failed screen step was not named: $(cat err.txt)"

# Complete outputs are in place, with no temporary left; the run's own
# failure is its status and its last line.
"$QUORVEX" --script ends.script --no-adapter --no-drive --transcript t.txt --screen s.txt --trace tr.txt \
    2>err.txt
status=$?
[[ $status -eq 1 ]] || fail "a run the utility ended on a failure exited $status, not 1: $(cat err.txt)"
[[ $(tail -n 1 err.txt) == "quorvex: the utility ended on a failure: Requested host adapter not available: exiting QUORVEX" ]] \
    || fail "the verdict is not the last line: $(cat err.txt)"
grep -q "Requested host adapter not available" t.txt || fail "the transcript is not complete"
grep -q "Requested host adapter not available" s.txt || fail "the screen is not complete"
[[ -e tr.txt && -z $(ls ./*.tmp 2>/dev/null) ]] || fail "outputs not renamed into place: $(ls)"

# A drive image that did not exist is made factory-fresh, and the bench says so.
rm -f fresh.drive
"$QUORVEX" --script ends.script --no-adapter --drive fresh.drive 2>err.txt
grep -q "created a factory-fresh drive image fresh.drive" err.txt \
    || fail "a new drive image was not announced: $(cat err.txt)"
[[ -e fresh.drive ]] || fail "the new drive image is missing"
"$QUORVEX" --script ends.script --no-adapter --drive fresh.drive 2>err.txt
! grep -q "factory-fresh" err.txt || fail "an existing drive image was announced as new"

[[ $failures -eq 0 ]] && echo "outputs are honest"
exit "$failures"
