#!/usr/bin/env bash
# A bench folder that takes no new files (mode 555) beside a journal that
# can be written, tried as a user other than root (whom the mode does not
# stop): the bench says, before the title and at the end, that the image
# cannot be written and where the drive's changes are kept; the commands
# complete into the journal, every program reads them, and the first run
# that can write the folder folds them in.  Without a journal there, the
# changing commands answer HARDWARE ERROR and the run fails.
set -uo pipefail
: "${QUORVEX:?}" "${QUORVEX_DRIVE:?}" "${SOURCE_DIR:?}"
as_user=()
if [[ $(id -u) == 0 ]]; then
    command -v setpriv >/dev/null || { echo "SKIP: no setpriv to run as a user other than root"; exit 77; }
    id nobody >/dev/null 2>&1 || { echo "SKIP: no user nobody to run as"; exit 77; }
    as_user=(setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups --)
    "${as_user[@]}" test -x "$QUORVEX" -a -x "$QUORVEX_DRIVE" ||
        { echo "SKIP: nobody cannot reach $QUORVEX (a folder above it is closed to others)"; exit 77; }
fi
work=$(mktemp -d)
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
chmod 755 "$work"
cd "$work" || exit 1
failures=0
fail() { echo "FAIL [$case_name]: $*"; failures=$((failures + 1)); }
as() { "${as_user[@]}" "$@"; }

{ cat "$SOURCE_DIR/tests/shell/to_the_menu.script"; echo "send e"; } > menu.script
sed -n '/^expect/,$p' "$SOURCE_DIR/tests/scenarios/go_prepares_a_factory_fresh_drive.scenario" > go.script
# The Go's first write failing: the utility offers a retry, declined.
{ head -n 14 go.script; echo 'expect "another key to try again"'; echo "send <ESC>"; } > go-fails.script
chmod 644 menu.script go.script go-fails.script
mkdir bench
[[ ${#as_user[@]} -gt 0 ]] && chown nobody bench
cd bench || exit 1
as "$QUORVEX_DRIVE" create korva.drive && as "$QUORVEX_DRIVE" samples . || exit 1
# The utility writes its control file on a first run, while it can.
as "$QUORVEX" --script ../menu.script > /dev/null 2>&1 || { echo "FAIL: the first run failed"; exit 1; }
cp korva.drive ../before.drive
kept="korva.drive cannot be written: Permission denied; the drive's changes are kept in korva.drive.journal until a program that can write korva.drive folds them in"

case_name="a writable journal in a folder of mode 555"
as touch korva.drive.journal
chmod 555 .
as "$QUORVEX" --script ../go.script > /dev/null 2> ../run.err
status=$?
[[ $status == 0 ]] || fail "the Go ended with $status: $(cat ../run.err)"
[[ $(head -n 1 ../run.err) == "quorvex: $kept" ]] || fail "the start does not say what is kept where: $(head -n 1 ../run.err)"
[[ $(tail -n 2 ../run.err | head -n 1) == "quorvex: $kept" ]] || fail "the end does not say it again: $(cat ../run.err)"
cmp -s korva.drive ../before.drive || fail "the image file changed in a folder that takes no files"
as "$QUORVEX_DRIVE" info korva.drive > ../info.txt || fail "info failed"
grep -q "^power-up mode      RAM" ../info.txt || fail "info does not read the Go's changes from the journal"
grep -q "^journal            [0-9]* records not in the image file yet" ../info.txt ||
    fail "info does not show the journal: $(grep journal ../info.txt)"
as "$QUORVEX_DRIVE" eeprom korva.drive 41=04 > /dev/null 2> ../tool.err
[[ $? == 2 ]] || fail "quorvex-drive changed an image it cannot write"
grep -qxF "quorvex-drive: korva.drive cannot be written: Permission denied" ../tool.err ||
    fail "quorvex-drive does not say why: $(cat ../tool.err)"
chmod 755 .
as "$QUORVEX" --script ../menu.script > /dev/null 2> ../run.err || fail "the run in the opened folder failed: $(cat ../run.err)"
grep -q "cannot be written" ../run.err && fail "the opened folder is still said to take no files"
[[ -e korva.drive.journal ]] && fail "the journal was not folded in"
as "$QUORVEX_DRIVE" info korva.drive > ../info.txt
grep -q "^power-up mode      RAM" ../info.txt || fail "the image file lacks the Go's changes after the fold"

case_name="no journal in a folder of mode 555"
cp ../before.drive korva.drive
chmod 555 .
as "$QUORVEX" --script ../go-fails.script > /dev/null 2> ../run.err
status=$?
[[ $status == 1 ]] || fail "the Go ended with $status, not 1: $(cat ../run.err)"
[[ $(head -n 1 ../run.err) == "quorvex: korva.drive cannot be written: Permission denied" ]] ||
    fail "the start does not say the image cannot be written: $(head -n 1 ../run.err)"
cmp -s korva.drive ../before.drive || fail "the image file changed"
[[ -e korva.drive.journal ]] && fail "a journal appeared in a folder that takes no files"
chmod 755 .

[[ $failures == 0 ]] && echo "a folder that takes no new files: all cases passed"
exit "$failures"
