#!/usr/bin/env bash
# The manual's Slurm recipe as written, on a Slurm of one node: the job
# array of 2 shards and its merge, the merged outputs the whole campaign's.
# Then shard 2 lost: a merge alone refuses, naming the shard; task 2 run
# again alone with the recipe's rerun, and the merge after it, make the
# whole again.  And after an array whose every task failed, the merge runs
# all the same (afterany), and fails.  The campaign is small: a Save, three
# commands, two fault kinds.
#
# Runs under with_slurm.py (SLURM_CONF); needs $QUORVEX, $QUORVEX_DRIVE,
# $SOURCE_DIR; quorvex-campaign beside quorvex.
set -u
: "${QUORVEX:?}" "${QUORVEX_DRIVE:?}" "${SOURCE_DIR:?}" "${SLURM_CONF:?run this under tests/engines/with_slurm.py}"
build=$(dirname "$(realpath "$QUORVEX")")
export PATH="$build:$PATH"
page=$SOURCE_DIR/doc/quorvex-campaign.1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

bash "$SOURCE_DIR/tests/campaign/prepare_folder.sh" S shared/bench || exit 1
options="--action S --commands 1,50,100 --faults timeout,aborted"
quorvex-campaign shared/bench $options -j 2 --out whole > /dev/null || [[ $? -eq 1 ]] || exit 1

# The recipe with this test's paths and sizes for the site's.
recipe() { python3 "$SOURCE_DIR/tests/engines/recipe.py" "$page" "$@"; }
recipe slurm-shard /shared/ "$work/shared/" "--policy all" "$options" "--cpus-per-task=16" "--cpus-per-task=1" \
    > shard.sh &&
    recipe slurm-merge /shared/ "$work/shared/" > merge.sh &&
    recipe slurm-submit "1-32" "1-2" "shard.sh 32" "shard.sh 2" > submit.sh &&
    recipe slurm-rerun "--array=7" "--array=2" "shard.sh 32" "shard.sh 2" > rerun.sh || exit 1

# Waits (at most 60 s) until the queue is empty: every job of this Slurm ended.
wait_for_jobs() {
    local i
    for ((i = 0; i < 600; i++)); do
        [[ -z $(squeue -h 2>/dev/null) ]] && return 0
        sleep 0.1
    done
    echo "FAIL: the jobs did not end within 60 s"; squeue; exit 1
}
# The state and exit code of the merge job that FILE says was submitted, as "COMPLETED 0:0".
merge_job() {
    local id
    id=$(sed -n 's/^Submitted batch job \([0-9]*\).*/\1/p' "$1")
    scontrol show job "$id" | grep -oE 'JobState=[A-Z]+|ExitCode=[0-9:]+' | cut -d= -f2 | paste -sd' '
}
same_as_whole() {
    local file
    for file in campaign.csv campaign.svg campaign.html campaign.manifest; do
        cmp -s "whole/$file" "shared/go-campaign/$file" ||
            fail "$1: the merged $file is not the whole campaign's: $(diff "whole/$file" "shared/go-campaign/$file" | head -4)"
    done
}

bash submit.sh > submitted.txt || { cat submitted.txt; exit 1; }
wait_for_jobs
[[ $(merge_job submitted.txt) == "COMPLETED 0:0" ]] || fail "the merge job ended $(merge_job submitted.txt): $(cat merge.out)"
same_as_whole "the array and its merge"
ls slurm-*_1.out slurm-*_2.out > /dev/null 2>&1 || fail "the array did not run two tasks: $(ls)"

# Shard 2 lost: the merge alone refuses, naming the shard; task 2 run again
# alone, then the merge, as the recipe does, make the whole again.
rm -rf shared/shards/2 shared/go-campaign
sbatch merge.sh > submitted.txt || { cat submitted.txt; exit 1; }
wait_for_jobs
[[ $(merge_job submitted.txt) == "FAILED 2:0" ]] || fail "the merge without shard 2 ended $(merge_job submitted.txt): $(cat merge.out)"
grep -q "shard" merge.out || fail "the merge without shard 2 does not name the shard: $(cat merge.out)"
bash rerun.sh > resubmitted.txt || { cat resubmitted.txt; exit 1; }
wait_for_jobs
[[ $(merge_job resubmitted.txt) == "COMPLETED 0:0" ]] || fail "the merge after the rerun ended $(merge_job resubmitted.txt): $(cat merge.out)"
same_as_whole "task 2 run again alone, and the merge"

# Every task fails (no bench folder): the merge runs all the same, and fails.
mv shared/bench shared/bench.away && rm -rf shared/shards shared/go-campaign
bash submit.sh > submitted.txt || { cat submitted.txt; exit 1; }
wait_for_jobs
[[ $(merge_job submitted.txt) == "FAILED 2:0" ]] || fail "the merge after a failed array ended $(merge_job submitted.txt), not FAILED 2:0: $(cat merge.out)"
grep -q "^quorvex-campaign: " merge.out || fail "the failed merge says nothing: $(cat merge.out)"

exit $((failures > 0))
