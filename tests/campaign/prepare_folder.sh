#!/usr/bin/env bash
# A bench folder for a campaign over one action:
#   prepare_folder.sh G|S|R DIR
# G: a Go with formatting (line 6 YES) on a factory-fresh drive; S: a Save
# of the defect list and manufacture data (line 13 YES) and R: a Restore of
# the defect list from the drive's own list saved beforehand (line 2
# SAVELIST.KRV), each on a factory drive running its stored code (RAM mode),
# as a drive is once prepared.
# Needs $QUORVEX_DRIVE.
set -eu
: "${QUORVEX_DRIVE:?}"
here=$(cd "$(dirname "$0")" && pwd)
action=$1 dir=$2
rm -rf "$dir" && mkdir -p "$dir" && cd "$dir"
"$QUORVEX_DRIVE" samples . >/dev/null
"$QUORVEX_DRIVE" create korva.drive >/dev/null
ram_mode() { QUORVEX_DRIVE=$QUORVEX_DRIVE python3 "$here/../scenarios/fixtures/defect_bench.py" ram-mode korva.drive KORVA.XXX; }
cfg() { QUORVEX_DRIVE=$QUORVEX_DRIVE python3 "$here/../scenarios/fixtures/defect_bench.py" cfg QUORVEX.CFG "$@"; }
case $action in
G) cfg 6=YES 5= ;;
S) ram_mode && cfg 13=YES 5= ;;
R) ram_mode && "$QUORVEX_DRIVE" defects korva.drive --out SAVELIST.KRV && cfg 2=SAVELIST.KRV 5= ;;
*) echo "prepare_folder.sh: action $action is not G, S or R" >&2; exit 2 ;;
esac
