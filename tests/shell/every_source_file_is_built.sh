#!/usr/bin/env bash
# The build finds no file by a pattern: each folder names its files in its
# sources.cmake (or, for the tests' own programs, a CMakeLists.txt names
# them), and every folder list is named by the build.  A C++ file that none
# of them names would never be compiled, and its tests never run.
#
# Needs $SOURCE_DIR.
set -u
: "${SOURCE_DIR:?}"
cd "$SOURCE_DIR" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
names() { grep -qw -- "$1" "${@:2}" 2>/dev/null; }

while IFS= read -r file; do
  folder=${file%/*} name=${file##*/}
  if [[ -e $folder/sources.cmake ]]; then
    names "$name" "$folder/sources.cmake" || fail "$folder/sources.cmake does not name $name"
  else
    # A fuzz target's file is named after the target.
    names "$name" "$folder/CMakeLists.txt" "${folder%/*}/CMakeLists.txt" ||
      names "${name%.cpp}" "$folder/CMakeLists.txt" ||
      fail "no sources.cmake in $folder, and no CMakeLists.txt names $file"
  fi
done < <(find src tests -name '*.cpp' | sort)

while IFS= read -r list; do
  folder=${list%/sources.cmake}
  names "$folder" cmake/sources.cmake CMakeLists.txt tests/CMakeLists.txt tests/fuzz/CMakeLists.txt ||
    fail "no build file names the folder $folder"
done < <(find src tests -name sources.cmake | sort)

[[ $failures -eq 0 ]] || exit 1
echo "every C++ file is named by its folder"
