#!/usr/bin/env bash
# Runs forked where they part from the clean run give, byte for byte, the
# rows of runs made each in a fresh process on a copy of the folder
# (--fresh): a small campaign of each action both ways, every fault kind,
# every operator, kills whose reruns start alike, and a sample of pairs of
# faults; and the forked runs leave the operator's folder as it was.
#
# Needs $QUORVEX, $QUORVEX_DRIVE, $SOURCE_DIR; quorvex-campaign beside quorvex.
set -u
. "${SOURCE_DIR:?}/tests/campaign/script_harness.sh"
folder_state() { find "$1" -type f -exec cksum {} + | sort; }

# both_ways NAME ACTION MIN-ROWS CAMPAIGN-OPTIONS...: the campaign of ACTION
# forked and fresh, on a folder of its own.
both_ways() {
    local name=$1 action=$2 rows=$3
    shift 3
    bash "$SOURCE_DIR/tests/campaign/prepare_folder.sh" "$action" "$name" || exit 1
    before=$(folder_state "$name")
    options=("$name" --action "$action" --policy all "$@" -j 2 --progress-every 0)
    "$campaign" "${options[@]}" --out "forked-$name" > "forked-$name.txt" 2>&1
    forked=$?
    "$campaign" "${options[@]}" --out "fresh-$name" --fresh > "fresh-$name.txt" 2>&1
    fresh=$?
    [[ $forked -eq $fresh ]] || fail "$name: forked exit $forked, fresh exit $fresh"
    cmp -s "forked-$name/campaign.csv" "fresh-$name/campaign.csv" ||
        fail "$name: the forked rows differ from the fresh ones: $(diff "forked-$name/campaign.csv" "fresh-$name/campaign.csv" | head -6)"
    [[ $(wc -l < "forked-$name/campaign.csv") -gt $rows ]] || fail "$name: too few rows: $(tail -2 "forked-$name.txt")"
    [[ "$(folder_state "$name")" == "$before" ]] || fail "$name: the campaign changed the folder: $(ls "$name")"
}

# Commands where the runs part early, late and in the middle of a save.
both_ways G G 100 --every 167
both_ways S S 100 --every 41
both_ways R R 100 --commands 1,30,64
# Kills at neighbouring commands of the download and of the verification,
# which leave the drive and the folder alike: their reruns are made once.
both_ways G-killed G 20 --commands 200-204,700-703 --faults "killed and rerun"

# Pairs fork twice (the first fault's run at its command, each second fault
# at its own): a sample of them, drawn alike both ways, gives the same rows.
pairs=(S --action S --commands 42,83 --pairs 2 --sample 150 --seed 3 -j 2 --progress-every 0)
"$campaign" "${pairs[@]}" --out forked-pairs > forked-pairs.txt 2>&1
forked=$?
"$campaign" "${pairs[@]}" --out fresh-pairs --fresh > fresh-pairs.txt 2>&1
fresh=$?
[[ $forked -eq $fresh ]] || fail "pairs: forked exit $forked, fresh exit $fresh"
cmp -s forked-pairs/campaign.csv fresh-pairs/campaign.csv ||
    fail "pairs: the forked rows differ from the fresh ones: $(diff forked-pairs/campaign.csv fresh-pairs/campaign.csv | head -6)"
python3 - forked-pairs <<'PY' || fail "pairs: the CSV or the SVG is not a sample of pairs: $(tail -2 forked-pairs.txt)"
import csv, sys, xml.etree.ElementTree as ET
out = sys.argv[1]
rows = list(csv.DictReader(open(f"{out}/campaign.csv")))
pairs = [r for r in rows if r["k2"]]
assert len(pairs) == 150, len(pairs)
assert len(rows) - len(pairs) == 1 + 2 * 13, len(rows)
for r in pairs:
    assert int(r["k"]) < int(r["k2"]) <= int(r["k"]) + 2, (r["k"], r["k2"])
    assert r["fault"] != "killed and rerun"
    if r["fault2"].startswith("corrupt"):
        assert r["notation2"].endswith("do=corrupt-other"), r["notation2"]
assert len({r["fault2"] for r in pairs}) == 13
ns = {"s": "http://www.w3.org/2000/svg"}
svg = ET.parse(f"{out}/campaign.svg").getroot()
firsts = {g.get("data-first-fault") for g in svg.findall(".//s:g[@class='pairs-grid']", ns)}
assert firsts == {r["fault"] for r in pairs}, firsts
assert svg.findall(".//s:rect[@class='pair-cell']", ns)
PY

if [[ $failures -ne 0 ]]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "campaign_forked_as_fresh: all cases passed"
