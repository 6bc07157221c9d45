#!/usr/bin/env bash
# A campaign's HTML page and SVG grid in a real browser (headless Chromium):
# a Save of 109 commands, every other one under two fault kinds, a grid of
# two wrapped lines, with bad runs (planted at command 51); the page renders
# within a printed page's width, and every link to a bad run's folder
# resolves, in the whole campaign and in its two shards merged.
#
# Needs $QUORVEX, $QUORVEX_DRIVE, $SOURCE_DIR and $PLANTED (the folder of
# quorvex-campaign with planted faults, tests/engines/planted_campaign.cpp)
# with QUORVEX_PLANTED_FAULTS.
set -u
: "${QUORVEX:?}" "${QUORVEX_DRIVE:?}" "${SOURCE_DIR:?}" "${PLANTED:?}" "${QUORVEX_PLANTED_FAULTS:?}"
campaign=$PLANTED/quorvex-campaign
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

bash "$SOURCE_DIR/tests/campaign/prepare_folder.sh" S save || exit 1
# Fresh runs (--fresh), in which the planted faults act: each run from its start, on a file.
options=(save --action S --every 2 --faults "timeout,power lost" --fresh -j 2)
"$campaign" "${options[@]}" --out whole > whole.txt 2>&1
[[ $? -eq 1 ]] || { echo "FAIL: the whole campaign has no bad run to link"; cat whole.txt; exit 1; }
for k in 1 2; do
    "$campaign" "${options[@]}" --shard $k/2 --out shard$k > /dev/null 2>&1 || exit 1
done
"$campaign" merge --out merged shard1 shard2 > /dev/null
[[ $? -eq 1 ]] || { echo "FAIL: the merge did not find the bad runs"; exit 1; }
python3 "$SOURCE_DIR/tests/engines/page_in_chromium.py" whole merged
