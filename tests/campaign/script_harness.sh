# What the campaign test scripts share, sourced by each after `set -u`: the
# programs from the environment, a work folder of the script's own, made the
# current folder and removed when the script ends, and a count of failures.
# Needs $QUORVEX, $QUORVEX_DRIVE, $SOURCE_DIR; quorvex-campaign beside quorvex.
: "${QUORVEX:?}" "${QUORVEX_DRIVE:?}" "${SOURCE_DIR:?}"
campaign=$(dirname "$QUORVEX")/quorvex-campaign
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
