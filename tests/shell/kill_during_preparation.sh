#!/usr/bin/env bash
# The bench killed (-9) at random moments of a Go with formatting (from the
# family-format list and from the track image), two Saves and two Restores, and
# while each folds its journal into the image at its end: the
# image opens, and the defect list and manufacture data stay on the drive or in
# whole files under their final names, also after the run is started over.
set -euo pipefail
: "${QUORVEX:?}" "${QUORVEX_DRIVE:?}" "${SOURCE_DIR:?}"
exec python3 "$SOURCE_DIR/tests/soak/kill_trials.py" --quorvex "$QUORVEX" --drive-tool "$QUORVEX_DRIVE" \
  --trials "${KILL_TRIALS:-12}" --seed "${KILL_SEED:-1}" --findings "$PWD/kill-findings"
