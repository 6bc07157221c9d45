#!/usr/bin/env python3
"""Whole Go runs, as an operator starts them headless, timed side by side:
the bench with its journal against the same run with --snapshot (the image
never written), and against another build of the bench when one is given
(--compare PROGRAM, e.g. an older build kept for the comparison).

Two preparations: a Go on a factory-fresh drive, and a Go with formatting
(line 6 YES, the defect list and manufacture data saved first) on a drive
with 500 defects.  Every run starts on a fresh copy of a prepared folder
(the copy is not timed); the variants take turns within each round, in an
order that alternates, so that a drift of the machine's load falls on all
of them alike.  Prints, per preparation and variant, the median wall time,
the spread (lowest, quartiles, highest) and the ratio of medians; asserts
nothing.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

OPENING = ('expect "Hit a key to continue "\nsend x\n'
           'expect "any other key when drive is ready "\nsend x\n'
           'expect "or escape to exit "\nsend 0\n')

GO = ('expect "(C)onfig (M)odify"\nsend G\n'
      'expect "[ESC]  to Exit: "\nsend x\n'
      'expect "*  This is the last chance"\nexpect "[ESC]  to Exit: "\nsend x\n'
      'expect "*  Cycle power to force reread"\nexpect "[ESC]  to Exit: "\nsend x\n')

GO_FORMATTING = ('expect "(C)onfig (M)odify"\nsend G\n'
                 'expect "[ESC]  to Exit: "\nsend x\n'
                 'expect "save defect list [Y/N]:"\nsend y\n'
                 'expect "= default name :"\nsend <ENTER>\n'
                 'expect "save Manufacturer Data [Y/N]:"\nsend y\n'
                 'expect "= default name :"\nsend <ENTER>\n'
                 'expect "*  This is the last chance"\nexpect "[ESC]  to Exit: "\nsend x\n'
                 'expect "*  Cycle power to force reread"\nexpect "[ESC]  to Exit: "\nsend x\n'
                 'expect "Done writing manufacture data to Drive"\n')

HERE = os.path.dirname(os.path.abspath(__file__))


def prepare(tool, folder, create, script, formatting):
    os.makedirs(folder)
    subprocess.run([tool, "samples", folder], check=True)
    subprocess.run([tool, "create", os.path.join(folder, "korva.drive")] + create, check=True)
    open(os.path.join(folder, "go.script"), "w").write(OPENING + script)
    if formatting:
        cfg = open(os.path.join(HERE, "../scenarios/fixtures/default_control_file.cfg"), "rb").read()
        line_6 = b"(YES/NO)                 = NO"
        at = cfg.find(line_6)
        cfg = cfg[:at] + b"(YES/NO)                 = YES" + cfg[at + len(line_6):]
        open(os.path.join(folder, "QUORVEX.CFG"), "wb").write(cfg)


def one_run(program, extra, pristine, work):
    shutil.rmtree(work, ignore_errors=True)
    shutil.copytree(pristine, work)
    start = time.perf_counter()
    r = subprocess.run([program, "--script", "go.script"] + extra, cwd=work,
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    wall = time.perf_counter() - start
    if r.returncode != 0:
        sys.exit("%s %s: exit %d: %s" % (program, " ".join(extra), r.returncode,
                                         r.stderr.decode("latin-1").strip()[-300:]))
    return wall


def describe(times):
    q = statistics.quantiles(times, n=4)
    return "median %7.2f ms  (lowest %.2f, quartiles %.2f-%.2f, highest %.2f)" % (
        statistics.median(times) * 1e3, min(times) * 1e3, q[0] * 1e3, q[2] * 1e3, max(times) * 1e3)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--quorvex", required=True)
    ap.add_argument("--drive-tool", required=True)
    ap.add_argument("--compare", help="another build of quorvex, run on the same folders")
    ap.add_argument("--rounds", type=int, default=20)
    opts = ap.parse_args()
    opts.quorvex, opts.drive_tool = os.path.abspath(opts.quorvex), os.path.abspath(opts.drive_tool)
    if opts.compare:
        opts.compare = os.path.abspath(opts.compare)
    variants = [("journal", opts.quorvex, []), ("--snapshot", opts.quorvex, ["--snapshot"])]
    if opts.compare:
        variants.append(("compared build", opts.compare, []))
    base = tempfile.mkdtemp(prefix="go-rounds-")
    try:
        for name, create, script, formatting in (
                ("Go on a factory-fresh drive", [], GO, False),
                ("Go with formatting, 500 defects", ["--defects", "500"], GO_FORMATTING, True)):
            pristine = os.path.join(base, "pristine")
            shutil.rmtree(pristine, ignore_errors=True)
            prepare(opts.drive_tool, pristine, create, script, formatting)
            times = {v[0]: [] for v in variants}
            for label, program, extra in variants:  # a warm-up run each, not counted
                one_run(program, extra, pristine, os.path.join(base, "work"))
            for n in range(opts.rounds):
                order = variants if n % 2 == 0 else variants[::-1]
                for label, program, extra in order:
                    times[label].append(one_run(program, extra, pristine, os.path.join(base, "work")))
            print("%s, %d rounds:" % (name, opts.rounds))
            journal = statistics.median(times["journal"])
            for label, _, _ in variants:
                median = statistics.median(times[label])
                print("  %-15s %s  %.2fx the journal's" % (label, describe(times[label]), median / journal))
    finally:
        shutil.rmtree(base, ignore_errors=True)


if __name__ == "__main__":
    main()
