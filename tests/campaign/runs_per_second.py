#!/usr/bin/env python3
"""`make bench`'s campaign figures: the G campaign (a Go with formatting,
every command, every fault kind, all three operators) run forked (the
default) and with --fresh, side by side: runs, wall time, runs per second,
CPU per run (the CPU of the campaign and of every process it made), its
user and kernel shares, and page faults per run.

    runs_per_second.py BUILD JOBS
"""
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import time


def children_usage():
    """User and kernel seconds and minor page faults of the processes ended so far."""
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime, r.ru_stime, r.ru_minflt


def run(build, folder, out, jobs, extra):
    before = children_usage()
    start = time.monotonic()
    r = subprocess.run([os.path.join(build, "quorvex-campaign"), folder, "--policy", "all", "-j", str(jobs),
                        "--out", out] + extra, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    wall = time.monotonic() - start
    user, system, faults = (after - b for after, b in zip(children_usage(), before))
    if r.returncode not in (0, 1):
        sys.exit(f"runs_per_second.py: the campaign {' '.join(extra)} ended with {r.returncode}: "
                 f"{r.stderr.decode(errors='replace')}")
    with open(os.path.join(out, "campaign.csv"), "rb") as f:
        runs = sum(1 for _ in f) - 1
    return runs, wall, user, system, faults


def main():
    build, jobs = os.path.abspath(sys.argv[1]), int(sys.argv[2])
    here = os.path.dirname(os.path.abspath(__file__))
    work = tempfile.mkdtemp(prefix="runs-per-second-")
    try:
        folder = os.path.join(work, "go")
        subprocess.run(["bash", os.path.join(here, "prepare_folder.sh"), "G", folder], check=True,
                       env=dict(os.environ, QUORVEX_DRIVE=os.path.join(build, "quorvex-drive")))
        print(f"campaign of a Go with formatting, every command, all operators, {jobs} jobs:")
        print(f"  {'':8} {'runs':>7} {'wall s':>8} {'runs/s':>8} {'CPU ms/run':>11} {'user ms':>8}"
              f" {'kernel ms':>10} {'faults/run':>11}")
        for name, extra in (("forked", []), ("fresh", ["--fresh"])):
            runs, wall, user, system, faults = run(build, folder, os.path.join(work, name), jobs, extra)
            print(f"  {name:8} {runs:7d} {wall:8.1f} {runs / wall:8.0f} {1000 * (user + system) / runs:11.2f}"
                  f" {1000 * user / runs:8.2f} {1000 * system / runs:10.2f} {faults / runs:11.0f}")
        same = open(os.path.join(work, "forked", "campaign.csv"), "rb").read() == \
            open(os.path.join(work, "fresh", "campaign.csv"), "rb").read()
        print("  the two CSVs are " + ("the same, byte for byte" if same else "NOT the same"))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
