#!/usr/bin/env bash
# quorvex-drive as a technician runs it: exit statuses, one line on standard
# error for bad input, and an image that survives the tool being killed while
# it writes.
#
# Needs $QUORVEX_DRIVE.
set -u

if [[ -z "${QUORVEX_DRIVE:-}" || ! -x "$QUORVEX_DRIVE" ]]; then
    echo "FAIL: QUORVEX_DRIVE must name the quorvex-drive program"
    exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
qd() { "$QUORVEX_DRIVE" "$@"; }

# Refused input: status 2, exactly one line on standard error, nothing on
# standard output, the image untouched.
refused() {
    local before after out err status
    before=$(cksum < korva.drive)
    out=$(qd "$@" 2>err.txt); status=$?
    err=$(cat err.txt)
    after=$(cksum < korva.drive)
    [[ $status -eq 2 ]] || fail "'$*' exited $status, not 2"
    [[ -z "$out" ]] || fail "'$*' wrote to standard output: $out"
    [[ $(wc -l < err.txt) -eq 1 && -n "$err" ]] || fail "'$*' did not write one line on standard error: $err"
    [[ "$before" == "$after" ]] || fail "'$*' changed the image"
}

qd create korva.drive || fail "create"
[[ $(qd eeprom korva.drive 41) == "00" ]] || fail "factory spin-up byte is not 00"
qd info korva.drive | grep -q "power-up mode      ROM" || fail "info shows no ROM power-up"
refused eeprom korva.drive 800
refused eeprom korva.drive 41=zz
refused eeprom korva.drive
refused info missing.drive
refused track korva.drive 9 0 1 --out t.bin
refused fault korva.drive op=e8,do=nothing
refused create korva.drive --defects lots
refused create korva.drive
head -c 1000 /dev/zero > short.bin
refused track korva.drive 7 0 2 --in short.bin
refused frobnicate
[[ $(qd eeprom korva.drive 7ff=a5) == "07FF: FF -> A5" ]] || fail "eeprom set does not say what changed"
[[ $(qd eeprom korva.drive 7ff) == "A5" ]] || fail "eeprom set did not store the byte"
[[ ! -e missing.drive ]] || fail "a missing image was created by a command other than create"

qd samples . || fail "samples"
[[ $(stat -c %s EEPR8053.XXX) -eq 798 ]] || fail "EEPR8053.XXX is not 798 bytes"
[[ $(stat -c %s RWCH8053.XXX) -eq 2048 ]] || fail "RWCH8053.XXX is not 2048 bytes"
for f in CONF8053.XXX KORVA.XXX KORVA1.XXX KORVA2.XXX; do
    [[ -s $f ]] || fail "$f missing or empty"
done

echo mine > list.krv.tmp
qd defects korva.drive --out list.krv || fail "defects"
[[ $(cat list.krv.tmp) == mine ]] || fail "the user's list.krv.tmp was taken over"
# A FIFO is written into, never replaced.
mkfifo list.fifo
timeout 10 cat list.fifo > from-fifo.krv &
qd defects korva.drive --out list.fifo || fail "defects into a FIFO"
wait $!
[[ -p list.fifo ]] && cmp -s from-fifo.krv list.krv || fail "defects into a FIFO: not the list, or the FIFO replaced"
[[ $(stat -c %s list.krv) -eq $((4 + 12 * 8)) ]] || fail "the factory list is not 12 descriptors"

# Killed while writing: the image still opens, holding one of the values
# written, and the killed writer's temporary file goes at the next open;
# each round kills the tool at another moment of its run.
kill_one() {
    "$QUORVEX_DRIVE" track korva.drive 7 0 128 --in big.bin &
    local writer=$!
    sleep 0.00$((RANDOM % 10))
    kill -9 "$writer"
    wait "$writer"
}
# Temporaries are korva.drive.XXXXXX; a user's own files beside the image stay.
head -c $((128 * 512)) /dev/urandom > big.bin
echo mine > korva.drive.tmp
echo mine > korva.drive.backup
for round in $(seq 1 40); do
    kill_one 2>/dev/null
    qd info korva.drive >/dev/null || { fail "image unreadable after kill round $round"; break; }
done
[[ $(qd eeprom korva.drive 41) == "00" ]] || fail "an unrelated byte changed under the kills"
left=$(ls -A | grep -E '^korva\.drive\.[A-Za-z0-9]{6}$' | grep -vx korva.drive.backup || true)
[[ -z $left ]] || fail "a killed writer's temporary file outlived the next open: $left"
[[ $(cat korva.drive.tmp korva.drive.backup) == $'mine\nmine' ]] || fail "a user's file beside the image was touched"

if [[ $failures -gt 0 ]]; then
    echo "$failures failure(s)"
    exit 1
fi
echo "drive tool: all checks passed"
