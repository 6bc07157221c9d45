#!/usr/bin/env python3
"""How much host CPU the bench uses while the utility only waits: the title
screen's 30 counts of the seconds counter, in virtual and in real time.
Prints its figures; asserts nothing."""
import os
import resource
import subprocess
import sys
import tempfile
import time

SCRIPT = 'expect "Hit a key to continue "\n' \
         'expect " Hit escape to exit, any other key when drive is ready "\n' \
         'send <ESC>\n'


def main():
    quorvex = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/quorvex")
    with tempfile.TemporaryDirectory() as work:
        path = os.path.join(work, "title.script")
        with open(path, "w") as f:
            f.write(SCRIPT)
        for mode in ("--virtual-time", "--real-time"):
            before = resource.getrusage(resource.RUSAGE_CHILDREN)
            start = time.monotonic()
            subprocess.run([quorvex, "--script", path, mode], cwd=work,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            wall = time.monotonic() - start
            after = resource.getrusage(resource.RUSAGE_CHILDREN)
            cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
            print(f"{mode:15} title screen wait: {wall:6.2f} s wall, {cpu:5.2f} s CPU "
                  f"({100 * cpu / wall:.1f}% of one core)")


if __name__ == "__main__":
    main()
