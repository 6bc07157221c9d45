#!/usr/bin/env python3
"""Kill -9 during a preparation: the bench killed at random moments of a Go
with formatting, a Save and a Restore loses nothing.

Each case is a folder and a script that runs one action to its end.  Its
uncut run must end well and keep the data; then each trial starts the same run
afresh and kills it (SIGKILL) after a random share of the uncut run's wall
time.  After every kill the image opens, and the defect list and manufacture
data are on the drive as before or in files under their final names (whole);
no save file the run wrote is cut short.  The same script is then run again
on what the kill left (as an operator would start over), and still nothing is
lost.  Some trials of each case kill the run while it folds the image's
journal into the image at its end: the moment the fold's temporary file
appears.  Exits 1 when a trial lost something.
"""
import argparse
import collections
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import drive_data  # noqa: E402

# The way from the title to the command prompt on drive 0, shared with the
# shell tests.
OPENING = open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "shell", "to_the_menu.script")).read()

SAVE_ANSWERS = """expect "\\nDo you wish to save defect list [Y/N]:"
send y
expect "= default name :"
send <ENTER>
"""

MANUFACTURE_ANSWERS = """expect "\\nDo you wish to save Manufacturer Data [Y/N]:"
send y
expect "= default name :"
send <ENTER>
"""

# name: (drive: RAM mode or not, create options, control file lines, bench
# options, script after the opening, a text the uncut run's transcript shows)
CASES = {
    "go-formatting": (
        True, ["--defects", "40"], {6: "YES", 5: ""}, [],
        "send G\n" + 'expect "Enter any key to continue or [ESC]  to Exit: "\nsend x\n' + SAVE_ANSWERS +
        MANUFACTURE_ANSWERS +
        'expect "*  This is the last chance to exit program prior to *"\n'
        'expect "Enter any key to continue or [ESC]  to Exit: "\nsend x\n'
        'expect "*  Cycle power to force reread of EEProm:           *"\n'
        'expect "Enter any key to continue or [ESC]  to Exit: "\npower-cycle\nsend x\n'
        'expect "...done downloading EEPROM BYTE 41h: = 0h\\n"\n',
        b"Done writing manufacture data to Drive"),
    "go-formatting-track-image": (
        False, ["--defects", "30"], {6: "YES", 1: "", 5: "", 8: "", 10: "", 11: "", 12: ""},
        ["--fault", "op=37,do=check=03/19/00,times=all"],
        "send G\n" + 'expect "Enter any key to continue or [ESC]  to Exit: "\nsend x\n' + SAVE_ANSWERS +
        'expect "track image: [Y/N] "\nsend y\n'
        'expect "\\nEnter filename for Defect List SAVELIST.TRK = default name :"\nsend <ENTER>\n' +
        MANUFACTURE_ANSWERS +
        'expect "*  This is the last chance to exit program prior to *"\n'
        'expect "Enter any key to continue or [ESC]  to Exit: "\nsend x\n'
        'expect "Done writing manufacture data to Drive\\n"\n',
        b"Done writing manufacture data to Drive"),
    "save": (
        True, ["--defects", "60"], {1: "", 5: "", 6: "NO", 8: "", 9: "", 10: "", 11: "", 12: "", 13: "YES"}, [],
        "send S\n" + 'expect "Enter any key to continue or [ESC]  to Exit: "\nsend x\n' + SAVE_ANSWERS +
        MANUFACTURE_ANSWERS,
        b"MANUFACT.DL"),
    "save-channel": (
        True, ["--adaptive"], {1: "", 5: "", 6: "NO", 8: "", 9: "", 10: "", 11: "", 12: "", 14: "YES"}, [],
        "send S\n" + 'expect "Enter any key to continue or [ESC]  to Exit: "\nsend x\n'
        'expect "RWCHSAVE.DAT = default name :"\nsend <ENTER>\n',
        b"RWCHSAVE.DAT"),
    "restore": (
        True, ["--defects", "60"], {1: "", 5: "", 6: "NO", 8: "", 9: "", 10: "", 11: "", 12: "",
                                    2: "SAVELIST.KRV"}, [],
        "send R\n" + 'expect "Enter any key to continue or [ESC]  to Exit: "\nsend x\n'
        'expect "Enter [Return key] to skip writing Manufacture Data:"\nline MANUFACT.DL\n'
        'expect "Done writing manufacture data to Drive"\n',
        b"Writing Dlist to Drive"),
    "restore-track-image": (
        False, ["--defects", "25"], {1: "", 5: "", 6: "NO", 8: "", 9: "", 10: "", 11: "", 12: "",
                                     4: "SAVELIST.TRK"}, [],
        "send R\n" + 'expect "Enter any key to continue or [ESC]  to Exit: "\nsend x\n'
        'expect "\\nEnter filename for Defect List SAVELIST.TRK = default name :"\nsend <ENTER>\n'
        'expect "Enter [Return key] to skip writing Manufacture Data:"\nline MANUFACT.DL\n'
        'expect "Done writing manufacture data to Drive"\n',
        b"Done writing manufacture data to Drive"),
}


# The uncut run's exit status where it is not 0: a track image taken in
# place of the list READ DEFECT DATA would not give keeps the list, but is
# not the action asked for.
UNCUT_STATUS = {"go-formatting-track-image": 1}


def control_file(quorvex, folder, edits):
    """The control file the program writes on a first run, with some lines changed."""
    with tempfile.TemporaryDirectory() as tmp:
        open(os.path.join(tmp, "s"), "w").write(OPENING + "send E\n")
        subprocess.run([quorvex, "--script", "s"], cwd=tmp, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=60)
        lines = open(os.path.join(tmp, "QUORVEX.CFG"), "rb").read().split(b"\n")
    for n, value in edits.items():
        row = n + 3
        lines[row] = lines[row][:lines[row].index(b"=") + 1] + b" " + value.encode() + \
            (b"\r" if lines[row].endswith(b"\r") else b"")
    open(os.path.join(folder, "QUORVEX.CFG"), "wb").write(b"\n".join(lines))


def prepare(opts, name, folder):
    ram, create, edits, args, body, _ = CASES[name]
    tool = opts.drive_tool
    os.makedirs(folder)
    drive_data.tool(tool, "samples", folder)
    image = os.path.join(folder, "korva.drive")
    drive_data.tool(tool, "create", image, *create)
    if ram:
        info = drive_data.parse_info(drive_data.tool(tool, "info", image))
        padded = os.path.join(folder, ".primary")
        code = open(os.path.join(folder, "KORVA.XXX"), "rb").read()
        open(padded, "wb").write(code[:120 * 512].ljust(120 * 512, b"\0"))
        for cyl, head in info["items"]["primary code"]:
            drive_data.tool(tool, "track", image, "%X" % cyl, "%X" % head, 120, "--in", padded)
        os.remove(padded)
    before = drive_data.capture(tool, image)
    if name.startswith("restore"):
        # The drive's own data, saved earlier, for the Restore to write back.
        open(os.path.join(folder, "SAVELIST.KRV"), "wb").write(before["defects"])
        open(os.path.join(folder, "SAVELIST.TRK"), "wb").write(
            before["dlist_tracks"][0].ljust(drive_data.SAVE_FILE_BYTES, b"\0"))
        open(os.path.join(folder, "MANUFACT.DL"), "wb").write(
            before["manufacture"].ljust(drive_data.SAVE_FILE_BYTES, b"\0"))
    control_file(opts.quorvex, folder, edits)
    open(os.path.join(folder, "run.script"), "w").write(OPENING + body)
    return before, args


def command(opts, args):
    return [opts.quorvex, "--script", "run.script", "--transcript", "transcript.txt"] + args


def timed(opts, folder, args):
    t0 = time.monotonic()
    r = subprocess.run(command(opts, args), cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       timeout=120)
    return time.monotonic() - t0, r


def check(opts, before, folder, since):
    """What a kill lost: a list of words, empty when everything is kept; and
    which data are on the drive."""
    try:
        after = drive_data.capture(opts.drive_tool, os.path.join(folder, "korva.drive"))
    except drive_data.ToolError as e:
        return ["the image does not open: %s" % e], []
    problems = ["lost the " + what for what in drive_data.kept(before, after, folder)]
    problems += ["cut save file " + f for f in drive_data.incomplete_saves(folder, since)]
    return problems, drive_data.on_drive(before, after)


def run_case(opts, name, rng, base):
    pristine = os.path.join(base, name)
    before, args = prepare(opts, name, pristine)
    since = drive_data.snapshot_files(pristine)
    # The uncut run: it must do the whole action and keep everything.  Its
    # wall time, and that of the opening up to the command prompt, bound
    # the moments of the kills (the least of three runs each).
    opening = os.path.join(base, name + "-opening")
    shutil.copytree(pristine, opening)
    open(os.path.join(opening, "run.script"), "w").write(OPENING)
    start = min(timed(opts, opening, args)[0] for _ in range(3))
    walls = []
    for n in range(3):
        uncut = os.path.join(base, "%s-uncut%d" % (name, n))
        shutil.copytree(pristine, uncut)
        wall, r = timed(opts, uncut, args)
        walls.append(wall)
    wall = min(walls)
    transcript = open(os.path.join(uncut, "transcript.txt"), "rb").read()
    problems, _ = check(opts, before, uncut, since)
    if r.returncode != UNCUT_STATUS.get(name, 0) or CASES[name][5] not in transcript and \
            not os.path.exists(os.path.join(uncut, CASES[name][5].decode())):
        problems.append("the uncut run did not do the action (bench exit %d: %s)"
                        % (r.returncode, r.stderr.decode("latin-1").strip()[-300:]))
    results = {"trials": 0, "kept": 0, "moments": collections.Counter(), "failures": [],
               "wall": wall, "start": start}
    if problems:
        results["failures"].append(("uncut", problems))
        return results
    # A run that ended before its kill says it takes no longer than that
    # here and now: later kills stay within it.
    latest = wall * 1.05
    for trial in range(opts.trials + opts.fold_trials):
        folder = os.path.join(base, "%s-%d" % (name, trial))
        shutil.copytree(pristine, folder)
        folding = trial >= opts.trials
        delay = rng.uniform(min(start * 0.9, latest * 0.5), latest)
        p = subprocess.Popen(command(opts, args), cwd=folder, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
        if folding:
            t0 = time.monotonic()
            while p.poll() is None and not any(drive_data.IMAGE_TEMPORARY.match(n) for n in os.listdir(folder)):
                pass
            delay = time.monotonic() - t0
        else:
            time.sleep(delay)
        finished = p.poll() is not None
        if not finished:
            p.send_signal(signal.SIGKILL)
        elif not folding:
            latest = max(delay, start)
        p.wait()
        problems, have = check(opts, before, folder, since)
        written = sorted(set(drive_data.snapshot_files(folder)) - set(since) -
                         {"transcript.txt", "korva.drive", "korva.drive.journal"})
        if folding and not finished:
            results["moments"]["killed while folding the journal"] += 1
        elif any(drive_data.TEMPORARY_NAMES.search(n) and not n.startswith("transcript.txt.")
                 for n in os.listdir(folder)):
            results["moments"]["killed while a file was written"] += 1
        elif written and not finished:
            results["moments"]["files then: " + "+".join(written)] += 1
        if finished:
            moment = "after the run ended" + (" (no fold seen: nothing changed)" if folding else "")
        elif len(have) == 2:
            moment = "drive holding both"
        else:
            moment = "drive without " + " and ".join(sorted({"defect list", "manufacture data"} - set(have)))
        for rerun in ("first", "second"):
            if problems:
                break
            # Starting over on what the kill left, twice: a save file of the
            # first run over it must not push out the only good copy.
            subprocess.run(command(opts, args), cwd=folder, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=120)
            again, _ = check(opts, before, folder, since)
            problems += ["after a %s run on what the kill left: %s" % (rerun, p) for p in again]
        results["trials"] += 1
        results["moments"][moment] += 1
        if problems:
            keep = os.path.join(opts.findings, "%s-%d" % (name, trial))
            shutil.rmtree(keep, ignore_errors=True)
            shutil.copytree(pristine, os.path.join(keep, "start"))
            shutil.copytree(folder, os.path.join(keep, "after"))
            open(os.path.join(keep, "finding.txt"), "w").write(
                "killed after %.4f s of %.4f s\n%s\n" % (delay, wall, "\n".join(problems)))
            results["failures"].append((trial, problems))
        else:
            results["kept"] += 1
        shutil.rmtree(folder, ignore_errors=True)
    return results


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--quorvex", required=True)
    ap.add_argument("--drive-tool", required=True)
    ap.add_argument("--trials", type=int, default=20, help="kills per case at random moments")
    ap.add_argument("--fold-trials", type=int, default=2, help="kills per case while the journal is folded")
    ap.add_argument("--seed", default="1")
    ap.add_argument("--case", action="append", choices=sorted(CASES), help="only these cases (repeatable)")
    ap.add_argument("--findings", default="kill-findings")
    opts = ap.parse_args()
    opts.quorvex = os.path.abspath(opts.quorvex)
    opts.drive_tool = os.path.abspath(opts.drive_tool)
    opts.findings = os.path.abspath(opts.findings)
    base = tempfile.mkdtemp(prefix="kill-")
    total = kept = folds = 0
    failed = False
    try:
        for name in opts.case or list(CASES):
            rng = random.Random("%s:%s" % (opts.seed, name))
            r = run_case(opts, name, rng, base)
            total += r["trials"]
            kept += r["kept"]
            folds += r["moments"]["killed while folding the journal"]
            print("%-26s uncut run %.3f s (opening %.3f s); %d kills, %d kept everything; %s" % (
                name, r["wall"], r["start"], r["trials"], r["kept"],
                ", ".join("%s %d" % kv for kv in sorted(r["moments"].items()))))
            for trial, problems in r["failures"]:
                failed = True
                print("  %s %s: %s" % (name, trial, "; ".join(problems)))
    finally:
        shutil.rmtree(base, ignore_errors=True)
    print("kill trials: %d, kept everything: %d, killed while folding: %d" % (total, kept, folds))
    if opts.fold_trials > 0 and folds == 0:
        print("no trial caught a fold")
        failed = True
    return 1 if failed or kept != total else 0


if __name__ == "__main__":
    sys.exit(main())
