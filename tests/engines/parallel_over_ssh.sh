#!/usr/bin/env bash
# The manual's GNU parallel recipe as written, over ssh to two hosts (host1
# and host2, one sshd on the loopback): 2 shards, one a host, each fetched
# from the host the job log names, merged; the merged outputs are the whole
# campaign's.  The campaign is small: a Save, three commands, two fault kinds.
#
# Runs under with_sshd.py (SSH_CONFIG, PARALLEL_SSH); needs $QUORVEX,
# $QUORVEX_DRIVE, $SOURCE_DIR; quorvex-campaign beside quorvex.
set -u
: "${QUORVEX:?}" "${QUORVEX_DRIVE:?}" "${SOURCE_DIR:?}" "${SSH_CONFIG:?run this under tests/engines/with_sshd.py}"
build=$(dirname "$(realpath "$QUORVEX")")
export PATH="$build:$PATH"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# parallel keeps what it learns of the hosts here, not in the home folder.
export PARALLEL_HOME=$work/parallel
cd "$work" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

bash "$SOURCE_DIR/tests/campaign/prepare_folder.sh" S srv/bench || exit 1
options="--action S --commands 1,50,100 --faults timeout,aborted"
quorvex-campaign srv/bench $options -j 2 --out whole > /dev/null || [[ $? -eq 1 ]] || exit 1

# The recipe with this test's paths, hosts and sizes for the site's; scp
# reads the hosts' names from this sshd's configuration, as parallel's ssh does.
python3 "$SOURCE_DIR/tests/engines/recipe.py" "$SOURCE_DIR/doc/quorvex-campaign.1" parallel \
    /srv/ "$work/srv/" "--policy all" "$options" "shards=32" "shards=2" \
    "-S 8/host1,8/host2,8/host3,8/host4" "-S 1/host1,1/host2" "-j 8" "-j 1" \
    "scp -qr" "scp -F \"\$SSH_CONFIG\" -qr" > recipe.sh || exit 1
mkdir local && cd local || exit 1
bash ../recipe.sh > recipe.out 2>&1
status=$?
[[ $status -eq 0 ]] || fail "the recipe ended with status $status: $(tail -5 recipe.out)"
for host in host1 host2; do
    cut -f2 shards.log | grep -qx "$host" || fail "no shard ran on $host: $(cat shards.log)"
done
for file in campaign.csv campaign.svg campaign.html campaign.manifest; do
    cmp -s "../whole/$file" "go-campaign/$file" ||
        fail "the merged $file is not the whole campaign's: $(diff "../whole/$file" "go-campaign/$file" | head -4)"
done

exit $((failures > 0))
