#!/usr/bin/env bash
# The bench killed at any moment of a run (also while it creates the drive
# image) leaves an image that opens; the next run goes on with it.
set -euo pipefail
to_the_menu=$(realpath "$(dirname "$0")/to_the_menu.script")
: "${QUORVEX:?}" "${QUORVEX_DRIVE:?}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

{ cat "$to_the_menu"; cat <<'SCRIPT'
send e
SCRIPT
} > probe.script

failures=0
# A user's own korva.drive.tmp is no temporary of the image's.
echo mine > korva.drive.tmp
for delay in 0 0.002 0.005 0.01 0.02 0.05 0.1 0.3; do
  rm -f korva.drive
  # Real time, so that the run is still going when the signal comes.
  "$QUORVEX" --script probe.script --real-time >/dev/null 2>&1 &
  pid=$!
  sleep "$delay"
  kill -9 "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  if [ -e korva.drive ] && ! "$QUORVEX_DRIVE" info korva.drive >/dev/null 2>info.err; then
    echo "killed after ${delay}s: the image does not open: $(cat info.err)"
    failures=$((failures + 1))
    continue
  fi
  if ! "$QUORVEX" --script probe.script >/dev/null 2>run.err; then
    echo "killed after ${delay}s: the next run failed: $(cat run.err)"
    failures=$((failures + 1))
  fi
done
if [ "$(cat korva.drive.tmp)" != mine ]; then
  echo "the user's korva.drive.tmp was taken over"
  failures=$((failures + 1))
fi
[ "$failures" -eq 0 ] && echo "every killed run left a usable image"
exit "$failures"
