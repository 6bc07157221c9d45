#!/usr/bin/env bash
# The fault campaign on a Go with formatting over a factory drive: every
# fault kind at a sample of commands, the careful and the hurried operator;
# no bad verdict but the known ones (tests/campaign/known_bad_cells.txt).
# Then the cells of the write-backs (and of a write-back cut short at its
# read-back), and what its outputs promise: the SVG
# is XML with a cell for every run, shards merged equal the whole campaign,
# and a bad run's reproducer runs the same run again with one quorvex
# command.
#
# Needs $QUORVEX, $QUORVEX_DRIVE, $SOURCE_DIR; quorvex-campaign beside quorvex.
set -u
. "${SOURCE_DIR:?}/tests/campaign/script_harness.sh"

bash "$SOURCE_DIR/tests/campaign/prepare_folder.sh" G go || exit 1

"$campaign" go --policy careful,hurried --every 40 -j 2 --out small \
    --allow "$SOURCE_DIR/tests/campaign/known_bad_cells.txt" > small.txt 2> small.err
status=$?
[[ $status -eq 0 ]] || fail "the small campaign exited $status: $(grep -E 'bad|unanswered' small.txt | grep -v allowed | head -20)"
grep -q "^[0-9]* runs: " small.txt || fail "no summary: $(tail -3 small.txt)"

python3 - small <<'PY' || fail "the SVG or the HTML page is not what the CSV says"
import csv, re, sys, xml.etree.ElementTree as ET
out = sys.argv[1]
rows = list(csv.DictReader(open(f"{out}/campaign.csv")))
runs = [r for r in rows if r["k"] != "0"]
ns = {"s": "http://www.w3.org/2000/svg"}
svg = ET.parse(f"{out}/campaign.svg").getroot()
cells = svg.findall(".//s:rect[@class='cell']", ns)
assert len(cells) == len(runs), (len(cells), len(runs))
assert svg.find(".//s:g[@class='legend']", ns) is not None
# "corrupt every read" corrupts the reads only, from the first read at or
# after k on, counted among the reads.
last = {}
for r in runs:
    if r["fault"] == "corrupt every read":
        m = re.fullmatch(r"op=reads,nth=(\d+),times=all,do=corrupt", r["notation"])
        assert m, r["notation"]
        assert int(m.group(1)) >= last.get(r["policy"], 1), (r["k"], r["notation"])
        last[r["policy"]] = int(m.group(1))
bad = [r for r in runs if r["verdict"] == "bad"]
links = svg.findall(".//s:a", ns)
assert len(links) == len(bad), (len(links), len(bad))
html = open(f"{out}/campaign.html").read()
for r in bad:
    assert f'href="{r["folder"]}/"' in html, r["folder"]
PY

# The write-backs the drive stores wrong once (FORMAT UNIT, the manufacture
# track's write) with the retry declined, and the save's read of the list
# wrong on every read: the careful rerun takes the saved copy over the
# drive's data after the first two, and the drive's data after the third.
# The commands are found in a clean Go's trace.
cp -r go traced
(cd traced && "$QUORVEX" --trace trace --script /dev/stdin > /dev/null 2>&1) <<'SCRIPT'
expect "Hit a key to continue "
send x
expect "any other key when drive is ready "
send x
expect "or escape to exit "
send 0
expect "(C)onfig (M)odify"
send G
expect "Enter any key to continue or [ESC]  to Exit: "
send x
expect "Do you wish to save defect list [Y/N]:"
send Y
expect "= default name :"
send <ENTER>
expect "Do you wish to save Manufacturer Data [Y/N]:"
send Y
expect "= default name :"
send <ENTER>
expect "Enter any key to continue or [ESC]  to Exit: "
send x
expect "Enter any key to continue or [ESC]  to Exit: "
send x
SCRIPT
k_of() { grep "cdb=" traced/trace | grep -n -- "$1" | cut -d: -f1 | sed -n "${2}p"; }
write_backs="$(k_of 'FORMAT UNIT' 1),$(k_of 'cdb=EA 00 00 04 00 00 00 4F' '$'),$(k_of 'READ DEFECT DATA' 1)"
[[ $write_backs =~ ^[0-9]+,[0-9]+,[0-9]+$ ]] || fail "the clean Go's trace does not give the write-backs' commands: $write_backs"
"$campaign" go --policy careful,giving-up --commands "$write_backs" --faults "corrupt once,corrupt every read" -j 2 \
    --out write-backs > write-backs.txt 2>&1 || fail "the write-backs' cells ($write_backs): $(grep -E 'bad|unanswered' write-backs.txt | head -5)"
# The same two write-backs stored wrong once, then the drive's power lost
# or the bench killed at the read-back that follows: the rerun is told that
# run did not finish writing back, and the careful operator's Y and the
# hurried one's Enter (a kill's rerun is the hurried operator's) take the
# saved copy.
"$campaign" go --policy careful,hurried --commands "${write_backs%,*}" --faults "corrupt once,power lost,killed and rerun" \
    --pairs 1 -j 2 --progress-every 0 --out cut-short > cut-short.txt 2>&1 ||
    fail "the write-backs cut short (${write_backs%,*}): $(grep -E 'bad|unanswered' cut-short.txt | head -5)"

# Three shards, merged, are the whole campaign: the same CSV, manifest and
# pictures, byte for byte.
whole=(go --policy careful --commands 1,300,700 -j 2)
"$campaign" "${whole[@]}" --out whole > /dev/null 2>&1
for k in 1 2 3; do "$campaign" "${whole[@]}" --shard $k/3 --out shard$k > /dev/null 2>&1; done
"$campaign" merge --out merged shard3 shard1 shard2 > /dev/null
for file in campaign.csv campaign.manifest campaign.svg campaign.html; do
  cmp -s merged/$file whole/$file || fail "shards 1..3 merged differ from the whole in $file: $(diff merged/$file whole/$file | head -5)"
done

# A bad run's folder reproduces it.
bad_folders=$(python3 -c '
import csv, sys
print("\n".join(sorted({r["folder"] for r in csv.DictReader(open(sys.argv[1])) if r["verdict"] == "bad"})))' small/campaign.csv)
# (With no bad run left there is nothing to reproduce.)
for folder in $bad_folders; do
    out=$(sh "small/$folder/repro.sh" 2>/dev/null)
    [[ $out == *"repro.sh: the same run"* ]] || fail "$folder/repro.sh did not give the same run: $out"
done

exit $((failures > 0))
