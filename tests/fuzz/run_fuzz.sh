#!/usr/bin/env bash
# Builds the fuzz targets in BUILD_DIR and runs each for FUZZ_SECONDS
# (default 20).  Fails when a build fails or a target finds anything.
#   run_fuzz.sh SOURCE_DIR BUILD_DIR
set -euo pipefail

source_dir=$(cd "$1" && pwd)
build_dir=$2
seconds=${FUZZ_SECONDS:-20}
fuzz_dir=$source_dir/tests/fuzz

cmake -S "$fuzz_dir" -B "$build_dir" -DCMAKE_CXX_COMPILER="${FUZZ_CXX:-clang++}" >/dev/null
cmake --build "$build_dir" -j "$(nproc)"

status=0
for target in get_filename_fuzz control_file_fuzz; do
  corpus=$build_dir/corpus/${target%_fuzz}
  artifacts=$build_dir/artifacts/$target/
  mkdir -p "$corpus" "$artifacts"
  echo "== $target for ${seconds}s"
  if ! "$build_dir/$target" "$corpus" "$fuzz_dir/corpus/${target%_fuzz}" \
      -max_total_time="$seconds" -artifact_prefix="$artifacts" -print_final_stats=1 \
      2>"$build_dir/$target.log"; then
    status=1
  fi
  grep -E '^(Done |stat::number_of_executed_units|==[0-9]+==ERROR|SUMMARY)' "$build_dir/$target.log" || true
  if compgen -G "$artifacts*" >/dev/null; then
    echo "$target: findings in $artifacts"
    status=1
  fi
done
exit $status
