#!/usr/bin/env bash
# --version of every program: the project's version as CMake's project()
# sets it, the same in the manual pages, and the checkout's revision when the
# source is a git checkout.
#
# Needs $QUORVEX, $QUORVEX_DRIVE and $SOURCE_DIR.
set -u
: "${QUORVEX:?}" "${QUORVEX_DRIVE:?}" "${SOURCE_DIR:?}"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

version=$(sed -nE 's/^project\(quorvex VERSION ([0-9.]+).*/\1/p' "$SOURCE_DIR/CMakeLists.txt")
[[ -n $version ]] || fail "no version in project() of CMakeLists.txt"
revision=""
if head=$(git -C "$SOURCE_DIR" rev-parse --short=7 HEAD 2>/dev/null); then
  revision="revision $head"
fi

check() {
  local line=$1 expected=$2
  if [[ -n $revision ]]; then
    [[ $line =~ ^"$expected (".*"$revision"(-dirty)?")"$ ]] || fail "'$line' is not $expected with $revision"
  else
    [[ $line == "$expected" || $line == "$expected ("*")" ]] || fail "'$line' is not $expected"
  fi
}
check "$("$QUORVEX" --version)" "quorvex $version"
check "$("$QUORVEX_DRIVE" --version)" "quorvex-drive $version"
check "$("$(dirname "$QUORVEX")/quorvex-campaign" --version)" "quorvex-campaign $version"

for page in quorvex.1 quorvex-drive.1 quorvex-campaign.1; do
  grep -q "^\.TH .* \"quorvex $version\"" "$SOURCE_DIR/doc/$page" || fail "doc/$page does not carry version $version"
done

if [[ $failures -ne 0 ]]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "version: all cases passed"
