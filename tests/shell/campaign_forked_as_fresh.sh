#!/usr/bin/env bash
# Runs forked where they part from the clean run give, byte for byte, the
# rows of runs made each in a fresh process on a copy of the folder
# (--fresh): a small campaign of each action both ways, every fault kind,
# every operator; and the forked runs leave the operator's folder as it was.
#
# Needs $QUORVEX, $QUORVEX_DRIVE, $SOURCE_DIR; quorvex-campaign beside quorvex.
set -u
: "${QUORVEX:?}" "${QUORVEX_DRIVE:?}" "${SOURCE_DIR:?}"
campaign=$(dirname "$QUORVEX")/quorvex-campaign
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
folder_state() { find "$1" -type f -exec cksum {} + | sort; }

# Commands where the runs part early, late and in the middle of a save.
for case in "G --every 167" "S --every 41" "R --commands 1,30,64"; do
    read -r action sample <<<"$case"
    bash "$SOURCE_DIR/tests/campaign/prepare_folder.sh" "$action" "$action" || exit 1
    before=$(folder_state "$action")
    # shellcheck disable=SC2086
    options=("$action" --action "$action" --policy all $sample -j 2 --progress-every 0)
    "$campaign" "${options[@]}" --out "forked-$action" > "forked-$action.txt" 2>&1
    forked=$?
    "$campaign" "${options[@]}" --out "fresh-$action" --fresh > "fresh-$action.txt" 2>&1
    fresh=$?
    [[ $forked -eq $fresh ]] || fail "$action: forked exit $forked, fresh exit $fresh"
    cmp -s "forked-$action/campaign.csv" "fresh-$action/campaign.csv" ||
        fail "$action: the forked rows differ from the fresh ones: $(diff "forked-$action/campaign.csv" "fresh-$action/campaign.csv" | head -6)"
    [[ $(wc -l < "forked-$action/campaign.csv") -gt 100 ]] || fail "$action: too few rows: $(tail -2 "forked-$action.txt")"
    [[ "$(folder_state "$action")" == "$before" ]] || fail "$action: the campaign changed the folder: $(ls "$action")"
done

if [[ $failures -ne 0 ]]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "campaign_forked_as_fresh: all cases passed"
