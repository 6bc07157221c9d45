#!/usr/bin/env bash
# `make run` prepares the bench folder the utility starts in: a drive image and
# the sample files, each only where it is missing, in a folder given by any
# path; it builds only the two programs it needs.  `make fuzz` builds where it
# is told.  `make check JOBS=N` and `make fuzz JOBS=N` start no more than N
# at a time, a test that runs two processes side by side taking two of
# ctest's slots.  The interactive start itself is left out (`make -n`).
#
# Needs $QUORVEX_DRIVE and $SOURCE_DIR.
set -u
: "${QUORVEX_DRIVE:?}" "${SOURCE_DIR:?}"
SOURCE_DIR=$(cd "$SOURCE_DIR" && pwd -P)
unset MAKEFLAGS MFLAGS MAKELEVEL
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
prepare() { make -s -f "$SOURCE_DIR/Makefile" bench-folder QUORVEX_DRIVE="$QUORVEX_DRIVE" BENCH_DIR="$1"; }
qd() { "$QUORVEX_DRIVE" "$@"; }

"$QUORVEX_DRIVE" samples reference >/dev/null || fail "samples"
samples=$(ls reference)

# A fresh folder, by an absolute path with a blank in it, and by a relative one.
for dir in "$work/a bench/folder" relative/folder; do
  prepare "$dir" >/dev/null || fail "bench-folder in '$dir' failed"
  qd info "$dir/korva.drive" >/dev/null || fail "'$dir' holds no drive image that opens"
  for f in $samples; do
    cmp -s "reference/$f" "$dir/$f" || fail "'$dir/$f' is not the sample file"
  done
  [[ -z $(find "$dir" -name '.samples*') ]] || fail "'$dir' keeps the scratch folder"
done

# An operator's own files stay as they are, a name in another case included;
# only the missing samples are added, and a second run adds nothing.
mine="$work/mine"
mkdir -p "$mine"
qd create "$mine/korva.drive" && qd eeprom "$mine/korva.drive" 41=04 || fail "operator's image"
echo "my primary" > "$mine/KORVA.XXX"
echo "my configuration" > "$mine/conf8053.xxx"
out=$(prepare "$mine") || fail "bench-folder over the operator's files failed"
[[ $(qd eeprom "$mine/korva.drive" 41) == "04" ]] || fail "the operator's drive image was replaced"
[[ $(cat "$mine/KORVA.XXX") == "my primary" ]] || fail "KORVA.XXX was overwritten"
[[ $(cat "$mine/conf8053.xxx") == "my configuration" ]] || fail "conf8053.xxx was overwritten"
[[ ! -e "$mine/CONF8053.XXX" ]] || fail "CONF8053.XXX was added beside conf8053.xxx"
cmp -s reference/KORVA1.XXX "$mine/KORVA1.XXX" || fail "the missing KORVA1.XXX was not added"
[[ "$out" == *"added EEPR8053.XXX KORVA1.XXX KORVA2.XXX RWCH8053.XXX" ]] || fail "the additions were not named: $out"
out=$(prepare "$mine")
[[ -z "$out" ]] || fail "a second run said: $out"

# What `make run` and `make fuzz` would do, without doing it.
plan=$(make -n -C "$SOURCE_DIR" run BUILD="$work/b" BENCH_DIR="$work/run folder" QUORVEX_DRIVE="$QUORVEX_DRIVE")
builds=$(grep -E '^cmake --build' <<<"$plan")
[[ -n "$builds" && -z $(grep -v -- '--target quorvex quorvex-drive$' <<<"$builds") ]] ||
  fail "make run builds more than the two programs: $builds"
grep -qF "cd \"$work/run folder\" && \"$work/b/quorvex\"" <<<"$plan" || fail "make run does not start in the bench folder"
plan=$(make -n -C "$SOURCE_DIR" fuzz FUZZ_BUILD="$work/fuzz")
grep -qF "run_fuzz.sh \"$SOURCE_DIR\" \"$work/fuzz\"" <<<"$plan" || fail "make fuzz does not build in FUZZ_BUILD: $plan"

# make check JOBS=N and make fuzz JOBS=N bound all they start: ctest's
# slots, the fuzz run's compilers and fuzzers.
plan=$(make -n -C "$SOURCE_DIR" check BUILD="$work/b" JOBS=3)
grep -qE "^cmake --build $work/b -j 3\$" <<<"$plan" || fail "make check JOBS=3 does not bound the build: $plan"
grep -qF "ctest --output-on-failure -j 3" <<<"$plan" || fail "make check JOBS=3 does not bound ctest: $plan"
plan=$(make -n -C "$SOURCE_DIR" fuzz FUZZ_BUILD="$work/fuzz" JOBS=3)
grep -qF "FUZZ_JOBS=3 bash tests/fuzz/run_fuzz.sh" <<<"$plan" || fail "make fuzz JOBS=3 does not bound the fuzz run: $plan"
mkdir "$work/bin"
printf '#!/bin/sh\necho "$*" >> "%s"\ncase "$1" in --build) exit 1 ;; esac\n' "$work/cmake.log" > "$work/bin/cmake"
chmod +x "$work/bin/cmake"
PATH=$work/bin:$PATH FUZZ_JOBS=3 bash "$SOURCE_DIR/tests/fuzz/run_fuzz.sh" "$SOURCE_DIR" "$work/fz" >/dev/null 2>&1
grep -qxF -- "--build $work/fz -j 3" "$work/cmake.log" || fail "the fuzz run does not build FUZZ_JOBS at a time: $(cat "$work/cmake.log")"
# A test that runs two processes side by side (a campaign or a soak two
# runs at a time) takes two of ctest's slots.
if [[ -n ${BUILD_DIR:-} ]]; then
  processors() {
    (cd "$BUILD_DIR" && ctest --show-only=json-v1 -R "$1") | python3 -c 'import json, sys
for t in json.load(sys.stdin)["tests"]:
    print(t["name"], next((p["value"] for p in t.get("properties", []) if p["name"] == "PROCESSORS"), 1))'
  }
  while IFS= read -r script; do
    folder=${script%/*} name=${script##*/}
    test=${folder##*/}.${name%.sh}
    read -r _ slots < <(processors "^${test//./\\.}\$")
    [[ ${slots:-0} -ge 2 ]] || fail "$test runs two at a time but takes ${slots:-no} slot(s)"
  done < <(grep -lE -- '(-j ?|--jobs[= ])2([^0-9]|$)' "$SOURCE_DIR"/tests/shell/*.sh "$SOURCE_DIR"/tests/engines/*.sh)
  planted=0
  while read -r test slots; do
    planted=$((planted + 1))
    [[ $slots -ge 2 ]] || fail "$test runs its campaign two runs at a time but takes $slots slot(s)"
  done < <(processors '^PlantedFaults\.')
  [[ $planted -gt 0 ]] || fail "no PlantedFaults test is known to ctest"
fi

if [[ $failures -ne 0 ]]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "make run: all cases passed"
