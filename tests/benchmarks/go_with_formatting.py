#!/usr/bin/env python3
"""Wall time of one whole Go with formatting, headless in virtual time, on a
drive with 500 defects and the sample files: the defect list and the
manufacture data saved, the reserved areas formatted, every download, both
written back.  Each run starts from the same fresh image.  Prints its
figures against the goal of 0.3 s a run; asserts nothing."""
import os
import shutil
import subprocess
import sys
import tempfile
import time

RUNS = 10
GOAL = 0.3

SCRIPT = """expect "Hit a key to continue "
send x
expect "any other key when drive is ready "
send x
expect "or escape to exit "
send 0
expect "(C)onfig (M)odify"
send G
expect "Enter any key to continue or [ESC]  to Exit: "
send x
expect "Do you wish to save defect list [Y/N]:"
send y
expect "= default name :"
send <ENTER>
expect "Do you wish to save Manufacturer Data [Y/N]:"
send y
expect "= default name :"
send <ENTER>
expect "*  This is the last chance to exit program prior to *"
expect "Enter any key to continue or [ESC]  to Exit: "
send x
expect "*  Cycle power to force reread of EEProm:           *"
expect "Enter any key to continue or [ESC]  to Exit: "
power-cycle
send x
expect "Done writing manufacture data to Drive"
"""


def control_file():
    here = os.path.dirname(os.path.abspath(__file__))
    lines = open(os.path.join(here, "..", "scenarios", "fixtures", "default_control_file.cfg"), "rb").read()
    return lines.replace(b"(YES/NO)                 = NO", b"(YES/NO)                 = YES", 1)


def main():
    quorvex = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/quorvex")
    tool = os.path.join(os.path.dirname(quorvex), "quorvex-drive")
    with tempfile.TemporaryDirectory() as work:
        subprocess.run([tool, "samples", work], check=True, stdout=subprocess.DEVNULL)
        subprocess.run([tool, "create", os.path.join(work, "fresh.drive"), "--defects", "500"], check=True,
                       stdout=subprocess.DEVNULL)
        open(os.path.join(work, "QUORVEX.CFG"), "wb").write(control_file())
        script = os.path.join(work, "go.script")
        open(script, "w").write(SCRIPT)
        times = []
        for _ in range(RUNS):
            shutil.copy(os.path.join(work, "fresh.drive"), os.path.join(work, "korva.drive"))
            for saved in ("SAVELIST.KRV", "MANUFACT.DL", "SAVELIST.KR~", "MANUFACT.DL~"):
                if os.path.exists(os.path.join(work, saved)):
                    os.remove(os.path.join(work, saved))
            start = time.monotonic()
            r = subprocess.run([quorvex, "--script", script], cwd=work, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE)
            times.append(time.monotonic() - start)
            if r.returncode != 0:
                print("go with formatting: bench exit %d: %s" % (r.returncode, r.stderr.decode().strip()))
                return
        mean = sum(times) / len(times)
        print(f"go with formatting, 500 defects: {mean:6.3f} s wall a run (best {min(times):.3f} s, "
              f"{RUNS} runs; goal {GOAL} s: {'met' if mean < GOAL else 'missed'})")


if __name__ == "__main__":
    main()
