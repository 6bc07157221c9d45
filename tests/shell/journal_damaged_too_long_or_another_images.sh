#!/usr/bin/env bash
# A killed run's journal that is damaged, far too long, or beside an image
# it was not begun on: said, kept, and never applied past what it holds
# whole.  One killed run (a Go stopped at its first WRITE BUFFER, in real
# time, and killed) gives the journal every case starts from.
set -uo pipefail
: "${QUORVEX:?}" "${QUORVEX_DRIVE:?}" "${SOURCE_DIR:?}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0
fail() { echo "FAIL [$case_name]: $*"; failures=$((failures + 1)); }

{ cat "$SOURCE_DIR/tests/shell/to_the_menu.script"; echo "send e"; } > menu.script
sed -n '/^expect/,$p' "$SOURCE_DIR/tests/scenarios/go_prepares_a_factory_fresh_drive.scenario" > go.script

mkdir killed
(cd killed && "$QUORVEX_DRIVE" create korva.drive && "$QUORVEX_DRIVE" samples .) || exit 1
cp killed/korva.drive before.drive
# Each record of the Go's EEPROM download is one WRITE EEPROM of one byte:
# 19 bytes after the journal's 68-byte header.
header=68 record=19
(cd killed && exec "$QUORVEX" --script ../go.script --real-time --fault op=3b,do=timeout >/dev/null 2>&1) &
pid=$!
for ((i = 0; i < 300; i++)); do
    size=$(stat -c %s killed/korva.drive.journal 2>/dev/null || echo 0)
    ((size >= header + 8 * record)) && break
    sleep 0.05
done
kill -9 "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
((size >= header + 8 * record)) || { echo "FAIL: the killed run left no journal of 8 records ($size bytes)"; exit 1; }
cmp -s killed/korva.drive before.drive || { echo "FAIL: the killed run changed the image file itself"; exit 1; }

# The EEPROM as a program that opens the image reads it, one line a byte.
all_addresses=$(for ((a = 0; a < 2048; a++)); do printf '%X ' "$a"; done)
eeprom() { "$QUORVEX_DRIVE" eeprom "$1" $all_addresses; }
cp -r killed replayed-copy
eeprom replayed-copy/korva.drive > replayed.eeprom || exit 1
eeprom before.drive > before.eeprom || exit 1
cmp -s replayed.eeprom before.eeprom && { echo "FAIL: the journal's records change nothing"; exit 1; }

# record_bytes N: address and value of record N's EEPROM byte.
record_bytes() {
    python3 - "$1" <<'PY'
import sys
n = int(sys.argv[1])
j = open("korva.drive.journal.kept", "rb").read()
at = 68 + 19 * (n - 1) + 9
print("%d %02X" % (j[at + 1] | j[at + 2] << 8, j[at + 5]))
PY
}

case_name="a damaged record in the middle: said, refused, the journal kept"
cp -r killed damaged
cd damaged
# Record 3's EEPROM byte flipped: records 4 to 8 follow it whole.
python3 -c '
import sys
j = bytearray(open("korva.drive.journal", "rb").read())
j[68 + 2 * 19 + 14] ^= 0x01
open("korva.drive.journal", "wb").write(j)'
cp korva.drive.journal korva.drive.journal.kept
damage="korva.drive.journal: record 3, at byte $((header + 2 * record)), fails its check while a whole record follows it, at byte $((header + 3 * record))"
"$QUORVEX" --script ../menu.script > /dev/null 2> run.err
status=$?
[[ $status == 2 ]] || fail "the run ended with $status, not 2"
grep -qxF "quorvex: $damage; nothing is applied and the journal is left as it is (--set-journal-aside applies the records before it and keeps the journal aside)" run.err ||
    fail "the run does not say which record is damaged: $(cat run.err)"
cmp -s korva.drive.journal korva.drive.journal.kept || fail "the refused run changed the journal"
cmp -s korva.drive ../before.drive || fail "the refused run changed the image"
"$QUORVEX_DRIVE" eeprom korva.drive 41 > /dev/null 2> tool.err
[[ $? == 2 ]] || fail "quorvex-drive eeprom read past the damage"
grep -qF "quorvex-drive: $damage; nothing is applied" tool.err || fail "quorvex-drive does not say it: $(cat tool.err)"
"$QUORVEX_DRIVE" info korva.drive > info.txt || fail "info refused the damaged journal"
grep -qxF "journal            2 records (shown above): WRITE EEPROM first, WRITE EEPROM last, then record 3, at byte $((header + 2 * record)), damaged: a whole record follows it, at byte $((header + 3 * record)); nothing after it shown" info.txt ||
    fail "info does not show the damage: $(grep journal info.txt)"
"$QUORVEX" --set-journal-aside --script ../menu.script > /dev/null 2> run.err
status=$?
[[ $status == 0 ]] || fail "--set-journal-aside: the run ended with $status: $(cat run.err)"
grep -qxF "quorvex: $damage; records 1 to 2 applied, nothing after them, the journal kept as korva.drive.journal.1" run.err ||
    fail "--set-journal-aside does not say what it did: $(cat run.err)"
cmp -s korva.drive.journal.1 korva.drive.journal.kept || fail "the journal kept aside is not the journal"
[[ -e korva.drive.journal ]] && fail "the run's own journal was left"
for n in 1 2 4 5; do
    read -r address value <<<"$(record_bytes $n)"
    got=$("$QUORVEX_DRIVE" eeprom korva.drive "$(printf %X "$address")")
    was=$(sed -n "$((address + 1))p" ../before.eeprom)
    if ((n < 3)); then
        [[ $got == "$value" ]] || fail "record $n, before the damage, is not in the image"
    elif [[ $value != "$was" && $got == "$value" ]]; then
        fail "record $n, past the damage, was applied"
    fi
done
cd ..

case_name="a journal far past any run's size is refused unread"
cp -r killed too-long
cd too-long
truncate -s 8G korva.drive.journal
"$QUORVEX_DRIVE" info korva.drive > /dev/null 2> tool.err
status=$?
[[ $status == 2 ]] || fail "quorvex-drive info ended with $status, not 2"
grep -qxF "quorvex-drive: korva.drive.journal: 8589934592 bytes, more than any journal holds (16777216): not read; move it away to use korva.drive without it" tool.err ||
    fail "quorvex-drive does not say why: $(cat tool.err)"
"$QUORVEX" --script ../menu.script > /dev/null 2> run.err
status=$?
[[ $status == 2 ]] || fail "quorvex ended with $status, not 2"
grep -qF "quorvex: korva.drive.journal: 8589934592 bytes, more than any journal holds" run.err || fail "quorvex does not say why: $(cat run.err)"
[[ $(stat -c %s korva.drive.journal) == 8589934592 ]] || fail "the journal was changed"
cd ..

case_name="an image made anew over a killed run's: the journal is kept, never dropped"
cp -r killed remade
cd remade
cp korva.drive.journal korva.drive.journal.kept
"$QUORVEX_DRIVE" create korva.drive > /dev/null 2> tool.err
[[ $? == 2 ]] || fail "create without --force did not refuse"
cmp -s korva.drive.journal korva.drive.journal.kept || fail "a refused create changed the journal"
"$QUORVEX_DRIVE" create --force korva.drive > /dev/null 2> tool.err || fail "create --force failed: $(cat tool.err)"
grep -qxF "quorvex-drive: korva.drive.journal holds records of the image this one replaces: not replayed, kept as korva.drive.journal.1" tool.err ||
    fail "create --force does not say where the journal went: $(cat tool.err)"
cmp -s korva.drive.journal.1 korva.drive.journal.kept || fail "the journal kept aside is not the journal"
cd ..

case_name="a folder copied whole: its journal still replays"
cp -r killed copied
(cd copied && "$QUORVEX" --script ../menu.script > /dev/null 2> run.err) || fail "the run failed: $(cat copied/run.err)"
[[ -s copied/run.err ]] && grep -q journal copied/run.err && fail "the copy's journal was refused: $(cat copied/run.err)"
eeprom copied/korva.drive | cmp -s - replayed.eeprom || fail "the copy's journal was not folded in"
[[ -e copied/korva.drive.journal.1 ]] && fail "the copy's journal was set aside"

case_name="a backup copied over the image of a killed run: the journal is not replayed over it"
# The killed run's own folder, moved: its files are the ones the journal
# began with.
mv killed restored
cd restored
cp korva.drive.journal korva.drive.journal.kept
# The backup holds what the image held when the journal began: only the
# file tells them apart.
cp ../before.drive korva.drive
"$QUORVEX_DRIVE" info korva.drive > info.txt || fail "info refused the image"
grep -qxF "journal            begun on another image file (the image file was replaced or changed since the journal began): not replayed, not shown above" info.txt ||
    fail "info does not say the journal is another image's: $(grep journal info.txt)"
"$QUORVEX" --script ../menu.script > /dev/null 2> run.err
status=$?
[[ $status == 0 ]] || fail "the run ended with $status: $(cat run.err)"
grep -qxF "quorvex: korva.drive.journal was begun on another image file (the image file was replaced or changed since the journal began): not replayed, kept as korva.drive.journal.1" run.err ||
    fail "the run does not say it: $(cat run.err)"
cmp -s korva.drive.journal.1 korva.drive.journal.kept || fail "the journal kept aside is not the journal"
eeprom korva.drive | cmp -s - ../before.eeprom || fail "the killed run's records were replayed over the backup"
cd ..

[[ $failures == 0 ]] && echo "damaged, too long and another image's journals: all cases passed"
exit "$failures"
