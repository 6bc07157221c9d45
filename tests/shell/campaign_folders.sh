#!/usr/bin/env bash
# The campaign over the folder's variants (--folders), small: a Go with
# formatting over a factory drive at its fourth command, one fault kind and
# a second fault at the next command (--pairs 1), the careful operator.
# Every variant a bench really has is a row with its own clean run, and its
# own pair (the second fault planned from the variant's run), and every one
# comes out good: the nothing-lost rules hold on a
# folder with a file missing, blank, cut short or read-only, with older
# saves and a backup name taken, with a used name typed at each file-name
# prompt, and over a drive whose EEPROM differs at every record.  The
# folder as given is only read; the SVG draws each variant as a row.
#
# Needs $QUORVEX, $QUORVEX_DRIVE, $SOURCE_DIR; quorvex-campaign beside quorvex.
set -u
. "${SOURCE_DIR:?}/tests/campaign/script_harness.sh"

bash "$SOURCE_DIR/tests/campaign/prepare_folder.sh" G go || exit 1
before=$(cd go && sha256sum -- * | sort)

"$campaign" go --folders --commands 4 --pairs 1 --faults timeout -j 2 --out v --progress-every 0 > v.txt 2> v.err
status=$?
[[ $status -eq 0 ]] || fail "the folder-variants campaign exited $status: $(grep -E 'bad|unanswered' v.txt | head -20) $(tail -3 v.err)"
[[ $(cd go && sha256sum -- * | sort) == "$before" ]] || fail "the campaign changed the folder it was given"
grep -qx "folders: variants" v/campaign.manifest || fail "the manifest does not say folders: variants"

python3 - v <<'PY' || fail "the rows or the grid are not the variants'"
import csv, sys, xml.etree.ElementTree as ET
out = sys.argv[1]
rows = list(csv.DictReader(open(f"{out}/campaign.csv")))
by_variant = {}
for r in rows:
    by_variant.setdefault(r["variant"], []).append(r)
# Each variant: its clean run, its one run at command 4 and that run's pair.
for variant, runs in by_variant.items():
    assert sorted((r["k"], r["k2"]) for r in runs) == [("0", ""), ("4", ""), ("4", "5")], (variant, runs)
    assert all(r["verdict"] == "good" for r in runs), (variant, [(r["verdict"], r["detail"]) for r in runs])
want = ["", "EEPR8053.XXX missing", "KORVA.XXX blank", "RWCH8053.XXX cut short", "CONF8053.XXX read-only",
        "older MANUFACT.DL present", "older MANUFACT.DL blank", "older MANUFACT.DL another drive's",
        "older MANUFACT.DL read-only", "older MANUFACT.DL, MANUFACT.DL~ taken", "older SAVELIST.KRV, SAVELIST.KR~ taken",
        "EEPR8053.XXX typed at the prompt for SAVELIST.KRV", "SAVELIST.KRV typed at the prompt for MANUFACT.DL",
        "a drive whose EEPROM differs from EEPR8053.XXX at every record"]
missing = [v for v in want if v not in by_variant]
assert not missing, missing
assert "QUORVEX.CFG missing" not in by_variant
clean = {r["variant"]: r for r in rows if r["k"] == "0"}
# A missing file the action needs fails the action; the drive whose EEPROM
# differs everywhere has every record written.
assert clean["EEPR8053.XXX missing"]["end"] == "failure"
given = int(clean[""]["command"].split()[2])
assert int(clean["a drive whose EEPROM differs from EEPR8053.XXX at every record"]["command"].split()[2]) > given + 100
ns = {"s": "http://www.w3.org/2000/svg"}
svg = ET.parse(f"{out}/campaign.svg").getroot()
# A cell for every run of one fault and for every variant's clean run.
cells = svg.findall(".//s:rect[@class='cell']", ns)
singles = [r for r in rows if not r["k2"]]
assert len(cells) == len(singles) - 1, (len(cells), len(singles))
grid = svg.find(".//s:g[@class='variants']", ns)
labels = [t.text for t in grid.findall("s:text", ns) if t.get("text-anchor") == "end"]
assert len(labels) == len(by_variant) - 1 and "KORVA.XXX blank" in labels, labels
PY

# The variants' rows are the same made fresh, one run at a time (their
# clean runs too, which -j 2 makes two at a time).
"$campaign" go --folders --commands 4 --pairs 1 --faults timeout -j 1 --out fresh --fresh --progress-every 0 > /dev/null 2>&1
cmp -s v/campaign.csv fresh/campaign.csv || fail "the variants forked and fresh differ: $(diff v/campaign.csv fresh/campaign.csv | head -5)"

"$campaign" go --folders --shard 1/2 --out shard > shard.txt 2>&1
[[ $? -eq 2 ]] && grep -q -- "--folders runs whole campaigns only, not --shard" shard.txt ||
    fail "--folders with --shard was not refused: $(cat shard.txt)"

exit $((failures > 0))
