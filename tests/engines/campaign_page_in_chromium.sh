#!/usr/bin/env bash
# A campaign's HTML page and SVG grid in a real browser (headless Chromium):
# a Save of 109 commands, every other one under two fault kinds, a grid of
# three wrapped lines; the page renders within a printed page's width, and
# every link to a bad run's folder resolves, in the whole campaign and in
# its two shards merged.
#
# Needs $QUORVEX, $QUORVEX_DRIVE, $SOURCE_DIR; quorvex-campaign beside quorvex
# (or $CAMPAIGN).
set -u
: "${QUORVEX:?}" "${QUORVEX_DRIVE:?}" "${SOURCE_DIR:?}"
campaign=${CAMPAIGN:-$(dirname "$QUORVEX")/quorvex-campaign}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

bash "$SOURCE_DIR/tests/campaign/prepare_folder.sh" S save || exit 1
options=(save --action S --every 2 --faults "timeout,power lost" -j 2)
# A bad cell makes status 1, a result here: only a campaign that could not run fails the test.
"$campaign" "${options[@]}" --out whole > whole.txt || [[ $? -eq 1 ]] || { cat whole.txt; exit 1; }
for k in 1 2; do
    "$campaign" "${options[@]}" --shard $k/2 --out shard$k > /dev/null || [[ $? -eq 1 ]] || exit 1
done
"$campaign" merge --out merged shard1 shard2 > /dev/null || [[ $? -eq 1 ]] || exit 1
python3 "$SOURCE_DIR/tests/engines/page_in_chromium.py" whole merged
