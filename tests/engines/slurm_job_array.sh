#!/usr/bin/env bash
# The manual's Slurm recipe as written, on a Slurm of one node, with a
# campaign that has bad runs (planted at command 50): the job array of 2
# shards, each finding a bad run and ending COMPLETED all the same, and its
# merge, which fails with the verdict (1); the merged outputs, bad runs'
# folders included, are the whole campaign's.  Then task 2 cut short (its
# runs slowed, cancelled after its first run): the merge, run after it,
# refuses naming the shard (2); the recipe's rerun of task 2 alone finishes
# it, and the merge after it is the whole again.  And after an array whose
# every task failed, the merge runs all the same, and fails (2).  The
# campaign is small: a Save, three commands, two fault kinds.
#
# Runs under with_slurm.py (SLURM_CONF); needs $QUORVEX, $QUORVEX_DRIVE,
# $SOURCE_DIR and $PLANTED (the folder of quorvex-campaign with planted
# faults, tests/engines/planted_campaign.cpp).
set -u
: "${QUORVEX:?}" "${QUORVEX_DRIVE:?}" "${SOURCE_DIR:?}" "${PLANTED:?}"
: "${SLURM_CONF:?run this under tests/engines/with_slurm.py}"
export PATH="$PLANTED:$PATH" QUORVEX_PLANTED_FAULTS=bad-at=50
page=$SOURCE_DIR/doc/quorvex-campaign.1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

bash "$SOURCE_DIR/tests/campaign/prepare_folder.sh" S shared/bench || exit 1
# Fresh runs (--fresh), in which the planted faults act: each run from its start, on a file.
options="--action S --commands 1,50,100 --faults timeout,aborted --fresh"
quorvex-campaign shared/bench $options -j 2 --out whole > /dev/null 2>&1
[[ $? -eq 1 ]] || { echo "FAIL: the whole campaign has no bad run to carry"; exit 1; }

# The recipe with this test's paths and sizes for the site's; the
# submissions say which array they made.
recipe() { python3 "$SOURCE_DIR/tests/engines/recipe.py" "$page" "$@"; }
recipe slurm-shard /shared/ "$work/shared/" "--policy all" "$options" "--cpus-per-task=16" "--cpus-per-task=1" \
    > shard.sh &&
    recipe slurm-merge /shared/ "$work/shared/" > merge.sh &&
    { recipe slurm-submit "1-32" "1-2" "shard.sh 32" "shard.sh 2" && echo 'echo "array $array"'; } > submit.sh &&
    { recipe slurm-rerun "--array=7" "--array=2" "shard.sh 32" "shard.sh 2" && echo 'echo "array $array"'; } \
        > rerun.sh || exit 1

# Submits SCRIPT, its output in SCRIPT.txt.
submit() { bash "$1" > "$1.txt" 2>&1 || { echo "FAIL: $1: $(cat "$1.txt")"; exit 1; }; }
# Waits (at most 60 s) until the queue is empty: every job of this Slurm ended.
wait_for_jobs() {
    local i
    for ((i = 0; i < 600; i++)); do
        [[ -z $(squeue -h 2>/dev/null) ]] && return 0
        sleep 0.1
    done
    echo "FAIL: the jobs did not end within 60 s"; squeue; exit 1
}
# How the merge job that SCRIPT.txt names ended, as "COMPLETED 0:0".
merge_job() {
    local id
    id=$(sed -n 's/^Submitted batch job \([0-9]*\).*/\1/p' "$1.txt")
    scontrol show job "$id" | grep -oE 'JobState=[A-Z]+|ExitCode=[0-9:]+' | cut -d= -f2 | paste -sd' '
}
# The array's tasks that SCRIPT.txt names, as "1 COMPLETED" lines.
tasks() {
    local id
    id=$(sed -n 's/^array \([0-9]*\).*/\1/p' "$1.txt")
    squeue -h -r --states=all -j "$id" -o "%K %T" | sort -n
}
same_as_whole() {
    local file
    for file in campaign.csv campaign.svg campaign.html campaign.manifest; do
        cmp -s "whole/$file" "shared/go-campaign/$file" ||
            fail "$1: the merged $file is not the whole campaign's: $(diff "whole/$file" "shared/go-campaign/$file" | head -4)"
    done
    diff -r whole/bad shared/go-campaign/bad > /dev/null || fail "$1: the merged bad runs' folders are not the whole's"
}

submit submit.sh
wait_for_jobs
[[ $(tasks submit.sh) == $'1 COMPLETED\n2 COMPLETED' ]] ||
    fail "shards that found bad runs did not end COMPLETED: $(tasks submit.sh)"
[[ $(merge_job submit.sh) == "FAILED 1:0" ]] || fail "the merge job ended $(merge_job submit.sh), not FAILED 1:0: $(cat merge.out)"
same_as_whole "the array and its merge"

# Task 2 cut short: cancelled once its first run is in its journal.
rm -rf shared/shards shared/go-campaign
QUORVEX_PLANTED_FAULTS=bad-at=50,slow=1500 submit submit.sh
for ((i = 0; i < 300; i++)); do
    [[ -s shared/shards/2/campaign.journal ]] && break
    sleep 0.05
done
scancel "$(sed -n 's/^array //p' submit.sh.txt)_2"
wait_for_jobs
[[ $(tasks submit.sh) == $'1 COMPLETED\n2 CANCELLED' ]] || fail "task 2 was not cut short: $(tasks submit.sh)"
[[ $(merge_job submit.sh) == "FAILED 2:0" ]] || fail "the merge after task 2 was cut short ended $(merge_job submit.sh): $(cat merge.out)"
grep -q "shards/2" merge.out || fail "the merge refusing a shard cut short does not name it: $(cat merge.out)"
submit rerun.sh
wait_for_jobs
[[ $(tasks rerun.sh) == "2 COMPLETED" ]] || fail "task 2 run again did not complete: $(tasks rerun.sh)"
[[ $(merge_job rerun.sh) == "FAILED 1:0" ]] || fail "the merge after the rerun ended $(merge_job rerun.sh): $(cat merge.out)"
same_as_whole "task 2 cut short, run again alone, and the merge"

# Every task fails (no bench folder): the merge runs all the same, and fails.
mv shared/bench shared/bench.away && rm -rf shared/shards shared/go-campaign
submit submit.sh
wait_for_jobs
[[ $(tasks submit.sh) == $'1 FAILED\n2 FAILED' ]] || fail "the tasks without a bench folder did not fail: $(tasks submit.sh)"
[[ $(merge_job submit.sh) == "FAILED 2:0" ]] || fail "the merge after a failed array ended $(merge_job submit.sh), not FAILED 2:0: $(cat merge.out)"

exit $((failures > 0))
