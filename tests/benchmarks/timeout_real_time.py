#!/usr/bin/env python3
"""The engine's longest time-out in real time: a TEST UNIT READY at drive
selection that never completes is given up after 121 counts of the seconds
counter, 121 x 18 ticks of 65,536 / 1,193,182 s = 119.63 s.  Its length is
read from the trace (the bench's clock is the host's monotonic clock) and
shown as a ratio to that figure.  Takes two minutes; prints its figures and
fails only when the run does not go as its script says."""
import os
import re
import resource
import subprocess
import sys
import tempfile
import time

EXPECTED_S = 121 * 18 * 65536 / 1193182

SCRIPT = 'expect "Hit a key to continue "\n' \
         'send x\n' \
         'expect "any other key when drive is ready "\n' \
         'send x\n' \
         'expect "or escape to exit "\n' \
         'send 0\n' \
         'expect "Timeout [10 seconds] executing test unit ready: exiting test"\n'

TIMED_OUT = re.compile(r"^\s*[0-9.]+\s+([0-9.]+) id=0 TEST UNIT READY .* timed out", re.M)


def main():
    quorvex = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/quorvex")
    with tempfile.TemporaryDirectory() as work:
        script = os.path.join(work, "timeout.script")
        with open(script, "w") as f:
            f.write(SCRIPT)
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        start = time.monotonic()
        run = subprocess.run([quorvex, "--script", script, "--real-time", "--trace", "trace.txt",
                              "--fault", "op=00,do=timeout"],
                             cwd=work, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        wall = time.monotonic() - start
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        trace = open(os.path.join(work, "trace.txt")).read() if os.path.exists(
            os.path.join(work, "trace.txt")) else ""
    found = TIMED_OUT.search(trace)
    # The utility's own failure status (1) is how this run ends; the bench's
    # codes (2 to 6) mean the script did not go through.
    if run.returncode not in (0, 1) or not found:
        sys.stderr.write(f"the time-out run did not go as its script says (exit {run.returncode})\n"
                         + run.stderr)
        return 1
    took = float(found.group(1))
    ratio = took / EXPECTED_S
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    verdict = "within" if abs(ratio - 1) <= 0.001 else "outside"
    print(f"121-count time-out in real time: {took:.3f} s = {ratio:.5f} x {EXPECTED_S:.3f} s "
          f"({verdict} 0.1 %); whole run {wall:.1f} s wall, {cpu:.2f} s CPU")
    return 0


if __name__ == "__main__":
    sys.exit(main())
