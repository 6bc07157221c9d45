#!/usr/bin/env bash
# A short random-key soak (`make soak` runs a longer one): no run may crash,
# hang, run out of virtual time, break the drive image or lose data.  A
# finding's folder, script and repro.sh are kept under soak-findings here.
set -euo pipefail
: "${QUORVEX:?}" "${QUORVEX_DRIVE:?}" "${SOURCE_DIR:?}"
exec python3 "$SOURCE_DIR/tests/soak/soak.py" --quorvex "$QUORVEX" --drive-tool "$QUORVEX_DRIVE" \
  --runs "${SOAK_RUNS:-40}" --seed "${SOAK_SEED:-1}" --jobs 2 --findings "$PWD/soak-findings"
