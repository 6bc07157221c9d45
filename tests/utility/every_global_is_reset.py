#!/usr/bin/env python3
"""The utility's globals outlive one run in a test process, so the utility
tests put every one of them back before each test (the lists in
tests/utility/utility_globals.h and control_file_globals.h).  A global
declared in a header of the utility and missing from those lists would leak
from one test into the next: each must be named there.  Constants are not
state.

    every_utility_global_is_reset.py SOURCE_DIR
"""
import pathlib
import re
import sys

FOLDERS = ["run", "defects", "drive", "run_files", "console", "hostadapter", "buffers", "parameters"]
LISTS = ["tests/utility/utility_globals.h", "tests/utility/control_file_globals.h"]
# extern TYPE NAME[...]; or extern TYPE (*NAME)[...];
DECLARATION = re.compile(r"^extern\s+(?P<type>.*?)\s*(?:\(\s*\*\s*(?P<pointer>\w+)\s*\)|(?P<name>\w+))\s*(?:\[[^]]*\])*\s*;$")

root = pathlib.Path(sys.argv[1])
# The names in the lists, their comments left out.
listed = {word for name in LISTS for line in (root / name).read_text().splitlines()
          for word in re.findall(r"\w+", line.split("//")[0])}
failures, checked = [], 0
for folder in FOLDERS:
    for header in sorted((root / "src" / folder).glob("*.h")):
        for line in header.read_text().splitlines():
            line = line.split("//")[0].strip()
            if not line.startswith("extern ") or line.startswith('extern "C"'):
                continue
            match = DECLARATION.match(line)
            if not match:
                failures.append(f"{header.relative_to(root)}: a declaration this test cannot read: {line}")
                continue
            name = match["pointer"] or match["name"]
            if match["type"].startswith("const ") and not match["pointer"] and "*" not in match["type"]:
                continue
            checked += 1
            if name not in listed:
                failures.append(f"{name} ({header.relative_to(root)}) is not reset between tests: add it to {LISTS[0]}")
for failure in failures:
    print("FAIL:", failure)
if not checked:
    print("FAIL: no global found")
    sys.exit(1)
if failures:
    sys.exit(1)
print(f"all {checked} globals of the utility are reset between tests")
