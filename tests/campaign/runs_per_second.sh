#!/usr/bin/env bash
# `make bench`'s campaign figure: runs per second of a Go with formatting
# campaign on JOBS cores (every fifth command, every fault kind, the careful
# operator), wall time of the whole campaign, clean run included.
#   runs_per_second.sh BUILD JOBS
set -eu
build=$1 jobs=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
QUORVEX_DRIVE=$build/quorvex-drive bash "$(dirname "$0")/prepare_folder.sh" G "$work/go"
start=$(date +%s.%N)
"$build/quorvex-campaign" "$work/go" --every 5 -j "$jobs" --out "$work/out" > "$work/table.txt" || [ $? -eq 1 ]
end=$(date +%s.%N)
runs=$(($(wc -l < "$work/out/campaign.csv") - 1))
python3 -c "import sys; r, s = int(sys.argv[1]), float(sys.argv[3]) - float(sys.argv[2]); \
print(f'campaign: {r} runs of a Go with formatting in {s:.1f} s on {sys.argv[4]} cores: {r / s:.0f} runs per second')" \
  "$runs" "$start" "$end" "$jobs"
