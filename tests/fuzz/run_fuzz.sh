#!/usr/bin/env bash
# Builds the fuzz targets in BUILD_DIR and runs each for FUZZ_SECONDS
# (default 15), FUZZ_JOBS of them at a time (`make fuzz JOBS=N`, else the
# host's cores); the build runs as many jobs.
# Each run first replays the seeds of tests/fuzz/corpus/NAME, the inputs of
# past findings among them; what it finds is kept under
# BUILD_DIR/artifacts/NAME_fuzz/.  Fails when a build fails or a target
# finds anything.
#   run_fuzz.sh SOURCE_DIR BUILD_DIR [TARGET...]
set -euo pipefail

source_dir=$(cd "$1" && pwd)
build_dir=$2
shift 2
seconds=${FUZZ_SECONDS:-15}
jobs=${FUZZ_JOBS:-$(nproc)}
fuzz_dir=$source_dir/tests/fuzz
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(get_filename_fuzz control_file_fuzz script_fuzz fault_fuzz image_fuzz image_crc_fuzz journal_fuzz
           launcher_options_fuzz drive_tool_fuzz drive_commands_fuzz adapter_fuzz file_loaders_fuzz
           campaign_inputs_fuzz unit_answer_fuzz)
fi

cmake -S "$fuzz_dir" -B "$build_dir" -DCMAKE_CXX_COMPILER="${FUZZ_CXX:-clang++}" >/dev/null
cmake --build "$build_dir" -j "$jobs"

run_target() {
  local target=$1 name=${1%_fuzz} extra=()
  # Inputs read as a sequence of steps want room from the start.
  case $target in
    drive_commands_fuzz | adapter_fuzz) extra=(-max_len=4096 -len_control=0) ;;
    # A track image or the manufacture data is a whole 64 KB buffer less a byte.
    file_loaders_fuzz) extra=(-max_len=65536) ;;
  esac
  local corpus=$build_dir/corpus/$name artifacts=$build_dir/artifacts/$target/
  rm -rf "$artifacts"
  mkdir -p "$corpus" "$artifacts"
  if "$build_dir/$target" "$corpus" "$fuzz_dir/corpus/$name" \
      -max_total_time="$seconds" -artifact_prefix="$artifacts" -print_final_stats=1 "${extra[@]}" \
      >"$build_dir/$target.log" 2>&1; then
    echo 0 >"$build_dir/$target.status"
  else
    echo 1 >"$build_dir/$target.status"
  fi
}

echo "== ${#targets[@]} targets for ${seconds}s each, $jobs at a time"
running=0
for target in "${targets[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  run_target "$target" &
  running=$((running + 1))
done
wait

status=0
for target in "${targets[@]}"; do
  log=$build_dir/$target.log
  artifacts=$build_dir/artifacts/$target/
  runs=$(sed -n 's/^stat::number_of_executed_units: //p' "$log")
  secs=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log")
  rate=""
  [ -n "$runs" ] && [ -n "$secs" ] && [ "$secs" -gt 0 ] && rate=" ($((runs / secs))/s)"
  echo "$target: ${runs:-?} runs${rate}"
  grep -E '^(==[0-9]+==ERROR|SUMMARY|.*check failed)' "$log" || true
  if [ "$(cat "$build_dir/$target.status")" != 0 ] || compgen -G "$artifacts*" >/dev/null; then
    echo "$target: findings in $artifacts (log $log)"
    status=1
  fi
done
exit $status
