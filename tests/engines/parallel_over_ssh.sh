#!/usr/bin/env bash
# The manual's GNU parallel recipe as written, over ssh to two hosts (host1
# and host2, one sshd on the loopback), with a campaign that has bad runs
# (planted at command 50): 2 shards, one a host, each finding a bad run and
# succeeding all the same, each fetched from the host the job log names,
# merged, the merge ending with the verdict (1); the merged outputs, bad
# runs' folders included, are the whole campaign's.  The campaign is small:
# a Save, three commands, two fault kinds.
#
# Runs under with_sshd.py (SSH_CONFIG, PARALLEL_SSH, the planted program's
# folder first in the sessions' PATH); needs $QUORVEX, $QUORVEX_DRIVE,
# $SOURCE_DIR and $PLANTED (the folder of quorvex-campaign with planted
# faults, tests/engines/planted_campaign.cpp) with QUORVEX_PLANTED_FAULTS.
set -u
: "${QUORVEX:?}" "${QUORVEX_DRIVE:?}" "${SOURCE_DIR:?}" "${PLANTED:?}" "${QUORVEX_PLANTED_FAULTS:?}"
: "${SSH_CONFIG:?run this under tests/engines/with_sshd.py}"
export PATH="$PLANTED:$PATH"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# parallel keeps what it learns of the hosts here, not in the home folder.
export PARALLEL_HOME=$work/parallel
cd "$work" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

bash "$SOURCE_DIR/tests/campaign/prepare_folder.sh" S srv/bench || exit 1
# Fresh runs (--fresh), in which the planted faults act: each run from its start, on a file.
options="--action S --commands 1,50,100 --faults timeout,aborted --fresh"
quorvex-campaign srv/bench $options -j 2 --out whole > /dev/null 2>&1
[[ $? -eq 1 ]] || { echo "FAIL: the whole campaign has no bad run to carry"; exit 1; }

# The recipe with this test's paths, hosts and sizes for the site's; scp
# reads the hosts' names from this sshd's configuration, as parallel's ssh does.
python3 "$SOURCE_DIR/tests/engines/recipe.py" "$SOURCE_DIR/doc/quorvex-campaign.1" parallel \
    /srv/ "$work/srv/" "--policy all" "$options" "shards=32" "shards=2" \
    "-S 1/host1,1/host2,1/host3,1/host4" "-S 1/host1,1/host2" "-j 8" "-j 1" \
    "scp -qr" "scp -F \"\$SSH_CONFIG\" -qr" > recipe.sh || exit 1
mkdir local && cd local || exit 1
bash ../recipe.sh > recipe.out 2>&1
status=$?
[[ $status -eq 1 ]] || fail "the recipe ended with status $status, not the merge's verdict 1: $(tail -5 recipe.out)"
for host in host1 host2; do
    cut -f2 shards.log | grep -qx "$host" || fail "no shard ran on $host: $(cat shards.log)"
done
[[ $(tail -n +2 shards.log | cut -f7 | sort -u) == 0 ]] || fail "shards that found bad runs did not succeed: $(cat shards.log)"
for file in campaign.csv campaign.svg campaign.html campaign.manifest; do
    cmp -s "../whole/$file" "go-campaign/$file" ||
        fail "the merged $file is not the whole campaign's: $(diff "../whole/$file" "go-campaign/$file" | head -4)"
done
diff -r ../whole/bad go-campaign/bad > /dev/null || fail "the merged bad runs' folders are not the whole's"

exit $((failures > 0))
