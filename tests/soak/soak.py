#!/usr/bin/env python3
"""Random-key soak: headless runs of the whole program in virtual time.

Each run gets a fresh folder (a drive image made factory-fresh with random
options or left by an earlier run, usually the sample files, sometimes odd or
damaged control and data files) and a script that mostly follows the prompts
(expect the prompt, then send a key or a line from its vocabulary) with random
deviations: keys typed blind or while a command runs, waits, power cycles,
Ctrl-C, extended keys, long lines.  Random faults from the grammar arm the drive,
and some runs have no drive or an odd adapter.

The scripts are written before a run, so the soak learns which prompt follows
which answer: a run that ends waiting at a prompt it did not foresee (bench
exits 3 and 4) teaches it that prompt, and the run is extended from there and
run again from its fresh folder, up to its depth.  Everything follows from the
seed: runs go in batches of a fixed size, each from the knowledge of the batches
before it.

A finding is a crash (a signal), a sanitizer report, a hang past the wall bound,
the virtual-time limit (exit 6), a bench that refuses its own options (exit 2),
a drive image that no longer opens, or lost data: after every run the drive's
defect list and manufacture data are as before, or files the run wrote hold
them (see drive_data.py).  Counted apart, not findings: the operator was told
they would be lost and said yes; the operator named a file that was written
over them; only a copy the folder held before the run holds them; a read fault
that corrupts (do=corrupt) changed a byte of what was saved.  Each finding keeps
the folder it started from, the script and a repro.sh under the findings folder.
Exits 1 when there is a finding.
"""
import argparse
import collections
import concurrent.futures
import json
import os
import random
import re
import shlex
import shutil
import string
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import drive_data  # noqa: E402

BATCH = 16
POOL_SIZE = 24
START = "<start>"
END = "<end>"
SAMPLE_NAMES = ["EEPR8053.XXX", "CONF8053.XXX", "KORVA.XXX", "KORVA1.XXX", "KORVA2.XXX", "RWCH8053.XXX"]
SAVE_NAMES = ["SAVELIST.KRV", "SAVELIST.TRK", "SAVELIST.BFI", "MANUFACT.DL", "ADAPTIVE.ADP", "RWCHSAVE.DAT"]
EXTENDED = ["<PGUP>", "<PGDN>", "<UP>", "<DOWN>", "<LEFT>", "<RIGHT>", "<HOME>", "<END>", "<KP2>", "<KP3>",
            "<KP8>", "<KP9>"] + ["<F%d>" % n for n in range(1, 11)]
TYPED = string.ascii_letters + string.digits + "-=[];',./`\\ !@#$%^&*()_+{}:\"|~?>"
OPCODES = ["00", "03", "04", "12", "37", "3b", "e4", "e8", "ea", "ec", "ed"]
SANITIZER = re.compile(rb"(ERROR: (Address|Leak|Memory|Thread|UndefinedBehavior)Sanitizer|runtime error:)")
CONSENT = {"defect list": b"formatting will lose it", "manufacture data": b"formatting will lose them"}
# How far runs got, by what the transcript shows.
MILESTONES = [("EEPROM updated", b"Updating EEPROM....done"),
              ("code downloaded and saved", b"...done downloading and saving"),
              ("reserved areas formatted", b"Finished formating reserved areas"),
              ("defect list written to the drive", b"Writing Dlist to Drive"),
              ("manufacture data written", b"Done writing manufacture data to Drive"),
              ("a save file kept as backup", b" kept as "),
              ("buffer viewer", b"COMMAND?"),
              ("help pages", b"PAGE-UP PAGE-DOWN"),
              ("defect list save offered", b"Do you wish to save defect list"),
              ("last chance", b"This is the last chance")]
# The bench's exits that end a random script in the ordinary way.
ORDINARY = {0: "0 program ended, script used up", 1: "1 program ended on a failure",
            3: "3 waited for a key after the last step",
            4: "4 an expect not met", 5: "5 program ended, steps unused"}


def keys_of(text):
    """Typed text as KEYS: '<' has its own name."""
    return text.replace("<", "<LT>")


def script_text(steps):
    out = []
    for s in steps:
        if s["kind"] == "expect":
            t = s["text"].replace("\\", "\\\\").replace('"', '\\"').replace("\t", "\\t").replace("\a", "\\a")
            out.append('expect "%s"' % t)
        elif s["kind"] == "send":
            out.append('send "%s"' % s["keys"])
        elif s["kind"] == "wait":
            out.append("wait %g" % s["seconds"])
        elif s["kind"] == "power":
            out.append("power-cycle")
    return "\n".join(out) + "\n"


# ---- prompts ---------------------------------------------------------------------

def printable_tail(line):
    """The end of a line after its last byte that no script can name."""
    keep = []
    for b in reversed(line):
        if 32 <= b < 127:
            keep.append(chr(b))
        else:
            break
    return "".join(reversed(keep))


def waiting_prompt(transcript):
    """(identity, expect text, context) of the prompt the program waits at, from
    the end of its transcript; identity None when the end shows no usable text."""
    lines = [ln for ln in transcript.rstrip(b"\n").split(b"\n")]
    if not lines:
        return None, None, ""
    tail = printable_tail(lines[-1])[-60:]
    if len(tail.strip()) < 3:
        return None, None, ""
    context = [printable_tail(ln)[-40:] for ln in lines[-4:-1] if ln.strip()]
    identity = re.sub(r"\d+", "#", " | ".join(context + [tail]))
    return identity, tail, " ".join(context + [tail]).upper()


def vocabulary(rng, text, run):
    """(class, keys) for one answer at a prompt whose last line ends with `text`."""
    tail = text.upper()
    # A careful operator (chaos below 1) strays less than a clumsy one.
    r = rng.random() / run.get("chaos", 1)
    if r < 0.015:
        return "ctrl", rng.choice(["<CTRL-C>", "<CTRL-BREAK>"])
    if r < 0.035:
        return "ext", rng.choice(EXTENDED)
    if r < 0.045:
        return "long", keys_of("".join(rng.choice(TYPED) for _ in range(rng.randint(80, 300)))) + "<ENTER>"
    if "(C)ONFIG" in tail:
        edits = run.get("edits", {})
        save = 14 if edits.get(13) == b"YES" or edits.get(14) == b"YES" else 3
        restore = 14 if any(edits.get(n) for n in (2, 3, 4)) else 5
        weights = [60, 20, 2, 2, 5, 8, 2, 0, 0, 1] if run.get("focus") else [24, 8, 10, 10, restore, save, 12, 3, 1, 2]
        c = rng.choices("GVUCRSMHEX", weights)[0]
        if c == "X":
            c = rng.choice("ABDFIJKLNOPQTWYZ0123456789 ")
        return "cmd-" + c, rng.choice([c, c.lower()])
    if "SCSI ID" in tail:
        c = rng.choices(["id", "other", "<ESC>", "<ENTER>", "x"], [70, 10, 6, 8, 6])[0]
        if c == "id":
            return "id", str(run["drive_id"])
        if c == "other":
            d = rng.choice("01234567")
            return "id" if d == str(run["drive_id"]) else "id-other", d
        return c, c
    if "LINE NUMBER" in tail:
        c = rng.choices(["n", "17", "16", "odd"], [62, 28, 2, 8])[0]
        if c == "n":
            n = rng.randint(1, 15)
            return "line-%d" % n, "%d<ENTER>" % n
        if c == "odd":
            v = rng.choice(["0", "18", "99999", "-1", "abc", "", " 6", "7x"])
            return "line-odd", keys_of(v) + "<ENTER>"
        return "line-" + c, c + "<ENTER>"
    if "COMMAND?" in tail:
        c = rng.choices(["move", "B", "A", "<ESC>"], [60, 10, 15, 15])[0]
        if c == "move":
            return "move", rng.choice(EXTENDED[:12])
        if c == "A":
            return "addr", "A" + "%X" % rng.randint(0, 0x1FFFF) + "<ENTER>"
        return c, c
    if "PAGE-UP" in tail:
        c = rng.choices(["<PGUP>", "<PGDN>", "<ESC>", "x"], [30, 40, 25, 5])[0]
        return c, c
    if "MANUFACTURE / CUSTOMER" in tail:
        v = rng.choice(["MANUFACTURE", "CUSTOMER", "m", "c", "x", ""])
        return "spin", v + "<ENTER>"
    if "Y/N" in tail or "YES/NO" in tail:
        c = rng.choices(["Y", "N", "line-Y", "line-N", "<ESC>", "<ENTER>", "x"], [50, 22, 5, 3, 4, 6, 6])[0]
        if c == "Y":
            return c, rng.choice("Yy")
        if c == "N":
            return c, rng.choice("Nn")
        if c == "line-Y":
            return c, rng.choice(["YES", "Y", "yes"]) + "<ENTER>"
        if c == "line-N":
            return c, rng.choice(["NO", "N"]) + "<ENTER>"
        return c, c
    if "NAME" in tail or "FILE" in tail or "TO SKIP" in tail:
        c = rng.choices(["default", "present", "sample", "new", "<ESC>", "odd"], [36, 26, 12, 12, 3, 11])[0]
        if c == "default":
            return "name-default", "<ENTER>"
        if c == "present":
            return "name-present", keys_of(rng.choice(run["files"] or SAMPLE_NAMES)) + "<ENTER>"
        if c == "sample":
            return "name-sample", keys_of(rng.choice(SAMPLE_NAMES + SAVE_NAMES)) + "<ENTER>"
        if c == "new":
            return "name-new", "".join(rng.choice(string.ascii_uppercase) for _ in range(rng.randint(1, 8))) + \
                ".DAT<ENTER>"
        if c == "odd":
            v = rng.choice(["YES", "NO", " ", "A" * 79, "B" * 80, "..", "/", "X/Y.Z", "*.*", "CON", "NUL"])
            return "name-odd", keys_of(v) + "<ENTER>"
        return c, c
    if "ESC" in tail or "KEY" in tail:
        c = rng.choices(["key", "<ESC>", "<ENTER>"], [86, 5, 9])[0]
        if c == "key":
            return c, rng.choice(string.ascii_letters + string.digits + " ")
        return c, c
    c = rng.choices(["key", "<ESC>", "<ENTER>", "line"], [40, 20, 20, 20])[0]
    if c == "key":
        return c, rng.choice(string.ascii_letters + string.digits)
    if c == "line":
        return c, keys_of("".join(rng.choice(TYPED) for _ in range(rng.randint(1, 20)))) + "<ENTER>"
    return c, c


class Model:
    """What was seen to follow each answer at each prompt."""

    def __init__(self):
        self.texts = {}  # identity -> (expect text, context)
        self.next = collections.defaultdict(collections.Counter)  # (identity, class) -> identities

    def learn(self, lessons, latest=False):
        """`latest`: a prompt's text is the one seen last (within a run, where a
        number in it stays what it was)."""
        for kind, *rest in lessons:
            if kind == "prompt":
                identity, text, context = rest
                if latest:
                    self.texts[identity] = (text, context)
                else:
                    self.texts.setdefault(identity, (text, context))
            else:
                identity, cls, following = rest
                self.next[(identity, cls)][following] += 1

    def predict(self, rng, identity, cls):
        seen = self.next.get((identity, cls))
        if not seen:
            return None
        names = sorted(seen)
        return rng.choices(names, [seen[n] for n in names])[0]


# ---- one run ---------------------------------------------------------------------

class Runner:
    def __init__(self, opts, template):
        self.opts = opts
        self.template = template

    def tool(self, *args):
        return drive_data.tool(self.opts.drive_tool, *args)

    # -- the folder a run starts from --

    def prepare(self, rng, folder, pool):
        # A quarter of the runs go for the preparation that formats: a careful
        # operator, the sample files whole, a Go with formatting asked for,
        # faults on the commands that save and write back.
        focus = rng.random() < 0.25
        run = {"drive_id": 0, "args": [], "notes": ["preparation"] if focus else [], "focus": focus,
               "chaos": rng.choice([0.1, 0.3] if focus else [0.1, 0.3, 1, 2])}
        image = os.path.join(folder, "korva.drive")
        if pool and not focus and rng.random() < 0.3:
            shutil.copy(rng.choice(pool), image)
            run["notes"].append("pool image")
        else:
            create = ["create", image]
            if rng.random() < 0.12:
                create += ["--spin-up", "customer"]
            if rng.random() < 0.25:
                create.append("--adaptive")
            if rng.random() < 0.3:
                create += ["--defects", str(rng.choice([0, 1, 7, 40, 200, 500]))]
            if rng.random() < 0.06:
                create.append("--no-jumper")
            key = None
            if rng.random() < 0.12:
                key = "%010X" % rng.getrandbits(40)
                create += ["--key", key]
            self.tool(*create)
            run["notes"].append(" ".join(create[2:]) or "factory")
            if key is not None and rng.random() < 0.7:
                open(os.path.join(folder, "QUORVEX.KEY"), "w").write(key)
        if rng.random() < 0.06 and not focus:
            open(os.path.join(folder, "QUORVEX.KEY"), "w").write(
                rng.choice(["", "12345", "GGGGGGGGGG", "0123456789AB", "0123456789\n", "%010x" % rng.getrandbits(40)]))
        if focus or rng.random() < 0.85:
            for name in SAMPLE_NAMES:
                shutil.copy(os.path.join(self.opts.samples, name), folder)
            if not focus:
                self.damage_samples(rng, folder, run)
            if rng.random() < (0.6 if focus else 0.45) and "pool image" not in run["notes"]:
                self.store_primary(folder, image)
                run["notes"].append("RAM mode")
        before = drive_data.capture(self.opts.drive_tool, image)
        before["image"] = open(image, "rb").read()
        self.restore_files(rng, folder, before)
        self.control_file(rng, folder, run)
        self.bench_options(rng, run)
        run["files"] = sorted(os.listdir(folder))
        return run, before

    def store_primary(self, folder, image):
        code = open(os.path.join(self.opts.samples, "KORVA.XXX"), "rb").read()
        info = drive_data.parse_info(self.tool("info", image))
        padded = os.path.join(folder, ".primary")
        open(padded, "wb").write(code[:120 * 512].ljust(120 * 512, b"\0"))
        for cyl, head in info["items"]["primary code"]:
            self.tool("track", image, "%X" % cyl, "%X" % head, 120, "--in", padded)
        os.remove(padded)

    def damage_samples(self, rng, folder, run):
        for name in SAMPLE_NAMES:
            if rng.random() > 0.05:
                continue
            path = os.path.join(folder, name)
            data = open(path, "rb").read()
            how = rng.choice(["delete", "empty", "truncate", "grow", "garbage", "lower"])
            if how == "delete":
                os.remove(path)
            elif how == "lower":
                os.rename(path, os.path.join(folder, name.lower()))
            else:
                if how == "empty":
                    data = b""
                elif how == "truncate":
                    data = data[:rng.randint(1, max(1, len(data) - 1))]
                elif how == "grow":
                    data += bytes(rng.getrandbits(8) for _ in range(rng.randint(1, 70000)))
                elif how == "garbage" and name != "EEPR8053.XXX":
                    # The EEPROM file keeps its records: one that moved the map
                    # would move the data this soak looks for.
                    data = bytes(rng.getrandbits(8) for _ in range(len(data)))
                open(path, "wb").write(data)
            run["notes"].append(f"{name} {how}")

    def restore_files(self, rng, folder, before):
        """Copies of the drive's own data, for Restore to find; sometimes cut."""
        if rng.random() > 0.3:
            return
        files = {}
        if before["defects"] is not None:
            files["SAVELIST.KRV"] = before["defects"]
        if before["dlist_tracks"]:
            files["SAVELIST.TRK"] = before["dlist_tracks"][0].ljust(drive_data.SAVE_FILE_BYTES, b"\0")
        if before["manufacture"] is not None:
            files["MANUFACT.DL"] = before["manufacture"].ljust(drive_data.SAVE_FILE_BYTES, b"\0")
        files["SAVELIST.BFI"] = rng.choice([b"", b"\0\0\0", b"\0\0\0\x05abcde", b"\0\0\0\x08abc"])
        if os.path.exists(os.path.join(folder, "RWCH8053.XXX")):
            files["ADAPTIVE.ADP"] = open(os.path.join(folder, "RWCH8053.XXX"), "rb").read()
        for name, data in files.items():
            if rng.random() < 0.15:
                data = data[:rng.randint(0, max(0, len(data) - 1))]
            open(os.path.join(folder, name), "wb").write(data)

    def control_file(self, rng, folder, run):
        focus = run["focus"]
        if rng.random() < 0.2 and not focus:
            return  # the program writes the default one
        lines = self.template.split(b"\n")
        edits = {}
        if focus or rng.random() < 0.6:
            edits[6] = b"YES"
        if rng.random() < 0.3:
            edits[13] = b"YES"
        elif rng.random() < 0.15:
            edits[14] = b"YES"
        if rng.random() < 0.3 and not focus:
            n = rng.choice([2, 3, 4, 5])
            edits[n] = rng.choice([b"SAVELIST.KRV", b"SAVELIST.BFI", b"SAVELIST.TRK", b"ADAPTIVE.ADP", b"NONE.KRV"])
        for _ in range(rng.choice([0] if focus else [0, 0, 0, 1, 2])):
            edits[rng.randint(1, 15)] = rng.choice([b"", b"MISSING.XXX", b"X" * 100, b"CUSTOMER", b"yes", b"NO"])
        for n, value in edits.items():
            row = n + 3
            if row < len(lines) and b"=" in lines[row]:
                lines[row] = lines[row][:lines[row].index(b"=") + 1] + b" " + value
        data = b"\n".join(lines)
        if rng.random() < 0.12 and not focus:
            how = rng.choice(["truncate", "revision", "flip", "crlf", "lower", "empty", "garbage", "long", "shuffle"])
            if how == "truncate":
                data = data[:rng.randint(0, len(data))]
            elif how == "revision":
                data = re.sub(rb"Control Revision Number = \S+", b"Control Revision Number = 0.0", data)
            elif how == "flip":
                b = bytearray(data)
                for _ in range(rng.randint(1, 8)):
                    b[rng.randrange(len(b))] = rng.getrandbits(8)
                data = bytes(b)
            elif how == "crlf":
                data = data.replace(b"\n", b"\r\n")
            elif how == "lower":
                data = data.lower()
            elif how == "empty":
                data = b""
            elif how == "garbage":
                data = bytes(rng.getrandbits(8) for _ in range(rng.randint(1, 4000)))
            elif how == "long":
                data += b"X" * rng.randint(1000, 5000)
            elif how == "shuffle":
                ls = data.split(b"\n")
                rng.shuffle(ls)
                data = b"\n".join(ls)
            run["notes"].append("control file " + how)
        name = "QUORVEX.CFG"
        if rng.random() < 0.08 and not focus:
            name = rng.choice(["OTHER.CFG", "A" * 30])
            run["program_args"] = [name] if rng.random() < 0.8 else ["-P330", name]
        open(os.path.join(folder, name), "wb").write(data)
        run["edits"] = edits
        run["notes"].append("control " + ",".join("%d=%s" % (k, v[:12].decode("latin-1"))
                                                  for k, v in sorted(edits.items())))

    def bench_options(self, rng, run):
        args = []
        if run["focus"]:
            if rng.random() < 0.6:
                for _ in range(rng.choice([1, 1, 2])):
                    args += ["--fault", self.fault(rng, ["37", "e8", "ea", "e4", "04", "ed", "3b", "ec"])]
            run["args"] = args
            run.setdefault("program_args", [])
            if args:
                run["notes"].append(" ".join(args))
            return
        if rng.random() < 0.05:
            args.append("--no-drive")
        if rng.random() < 0.04:
            run["drive_id"] = rng.randint(1, 6)
            args += ["--drive-id", str(run["drive_id"])]
        # One or the other: the bench refuses jumpers for an adapter left out.
        if rng.random() < 0.03:
            args += ["--adapter", rng.choice(["dma=1", "irq=13", "base=300", "id=0", "base=334,irq=10,dma=6"])]
        elif rng.random() < 0.02:
            args.append("--no-adapter")
        if rng.random() < 0.35:
            for _ in range(rng.choice([1, 1, 1, 2, 3])):
                args += ["--fault", self.fault(rng)]
        run["args"] = args
        if args:
            run["notes"].append(" ".join(args))
        run.setdefault("program_args", [])
        if rng.random() < 0.03:
            run["program_args"] = ["-P" + rng.choice(["330", "334", "abc", " 330", ""])] + run["program_args"]

    def fault(self, rng, opcodes=OPCODES):
        do = rng.choices(["timeout", "busreset", "check", "corrupt", "noselect"], [20, 15, 35, 25, 4])[0]
        if do == "check":
            do = "check=" + rng.choice(["02/04", "03/11", "04/44/00", "05/20", "05/24", "06/29", "0b/47", "01/18"])
        # noselect hits the selection, before a command is known.
        op = "any" if do == "noselect" or rng.random() < 0.05 else rng.choice(opcodes)
        parts = ["op=" + op]
        if op in ("e8", "ea") and rng.random() < 0.4:
            parts.append("cyl=%x,head=%x" % (rng.randint(0, 7), rng.randint(0, 3)))
        elif op == "ed" and rng.random() < 0.3:
            parts.append("addr=%x" % rng.randint(0, 0x7FF))
        if rng.random() < 0.6:
            parts.append("nth=%d" % rng.choice([1, 2, 3, 5, 10, 30, 100, 300, rng.randint(1, 60)]))
        if rng.random() < 0.5:
            parts.append("times=" + rng.choice(["1", "2", "3", "all"]))
        parts.append("do=" + do)
        return ",".join(parts)

    # -- the script --

    def generate(self, rng, model, identity, steps, depth, local):
        """Appends answers from `identity` on while the prompts are foreseen."""
        while sum(1 for s in steps if s["kind"] == "send") < depth:
            if identity == END:
                return
            if identity == START:
                following = self.predict(rng, model, local, START, None)
                if following is None:
                    return
                identity = following
                continue
            text, context = local.texts.get(identity) or model.texts[identity]
            cls, keys = vocabulary(rng, text, self.current)
            r = rng.random() / self.current["chaos"]
            if r < 0.015:
                steps.append({"kind": "send", "keys": "".join(rng.choice(EXTENDED + list("xyN\r")) for _ in
                                                               range(rng.randint(1, 6))).replace("\r", "<ENTER>"),
                              "blind": True})
                return
            # A prompt that stays after an answer it ignores is not shown again:
            # the next answer goes without an expect.
            if not steps or steps[-1].get("identity") != identity:
                steps.append({"kind": "expect", "text": text})
            steps.append({"kind": "send", "keys": keys, "cls": cls, "identity": identity})
            if r < 0.03:
                steps.append({"kind": "wait", "seconds": rng.choice([1, 5, 30, 121, 400, 3600])})
                return
            if r < 0.04:
                # The drive's power pulled now, or some time into what the answer started.
                if rng.random() < 0.6:
                    steps.append({"kind": "wait", "seconds": rng.choice([0.001, 0.01, 0.1, 0.5, 2, 10, 40])})
                steps.append({"kind": "power"})
                return
            if r < 0.055:
                # Typed on, while whatever the answer started runs.
                steps.append({"kind": "send", "keys": vocabulary(rng, "", self.current)[1], "blind": True})
                return
            following = self.predict(rng, model, local, identity, cls)
            if following is None:
                return
            identity = following

    @staticmethod
    def predict(rng, model, local, identity, cls):
        mine = local.next.get((identity, cls))
        if mine:
            names = sorted(mine)
            return rng.choices(names, [mine[n] for n in names])[0]
        return model.predict(rng, identity, cls)

    @staticmethod
    def last_answer(steps, upto):
        """(identity, class) of the answer that ends steps[:upto], when it is one clean answer."""
        if upto == 0:
            return START, None
        last = steps[upto - 1]
        if last["kind"] == "send" and "cls" in last:
            return last["identity"], last["cls"]
        return None

    # -- running and judging --

    def invoke(self, init, work, run, steps):
        if os.path.exists(work):
            shutil.rmtree(work)
        shutil.copytree(init, work)
        open(os.path.join(work, "soak.script"), "w").write(script_text(steps))
        cmd = [self.opts.quorvex, "--script", "soak.script", "--transcript", "transcript.txt",
               "--screen", "screen.txt"] + run["args"]
        if run["program_args"]:
            cmd += ["--"] + run["program_args"]
        t0 = time.monotonic()
        try:
            r = subprocess.run(cmd, cwd=work, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               timeout=self.opts.wall)
            rc, err = r.returncode, r.stdout + r.stderr
        except subprocess.TimeoutExpired as e:
            rc, err = "hang", (e.stdout or b"") + (e.stderr or b"")
        elapsed = time.monotonic() - t0
        path = os.path.join(work, "transcript.txt")
        transcript = open(path, "rb").read() if os.path.exists(path) else b""
        if not transcript:
            # A killed run's transcript is its temporary, transcript.txt.XXXXXX.
            temporaries = [n for n in os.listdir(work) if re.fullmatch(r"transcript\.txt\.[A-Za-z0-9]{6}", n)]
            if temporaries:
                transcript = open(os.path.join(work, temporaries[0]), "rb").read()
        return rc, err, transcript, elapsed

    def judge(self, rc, err, transcript, before, work, since):
        """The findings of one invocation, as (kind, detail)."""
        found = []
        if rc == "hang":
            found.append(("hang", "past %ss of wall time" % self.opts.wall))
        elif rc < 0:
            found.append(("crash", "signal %d" % -rc))
        elif rc == 6:
            found.append(("virtual-time limit", err.decode("latin-1").strip()[-200:]))
        elif rc == 2:
            found.append(("bench refused", err.decode("latin-1").strip()[-200:]))
        elif rc not in ORDINARY:
            found.append(("exit %d" % rc, err.decode("latin-1").strip()[-200:]))
        m = SANITIZER.search(err)
        if m:
            line = err[m.start():].split(b"\n")[0].decode("latin-1")
            summary = re.search(rb"SUMMARY: .*", err)
            found.append(("sanitizer", summary.group(0).decode("latin-1") if summary else line))
        image = os.path.join(work, "korva.drive")
        if os.path.exists(image) and before["image"] == open(image, "rb").read():
            return found, None
        after = None
        try:
            after = drive_data.capture(self.opts.drive_tool, image)
        except drive_data.ToolError as e:
            found.append(("image does not open", str(e)))
        except subprocess.TimeoutExpired:
            found.append(("image does not open", "quorvex-drive hung"))
        if after is not None and after["info"]["items"] != before["info"]["items"]:
            return found, "map moved"
        where = drive_data.whereabouts(before, after, work, since)
        lost, outcome = [], None
        for what, w in where.items():
            if w is not None and not w.startswith("earlier file"):
                continue
            if CONSENT[what] in transcript:
                outcome = "lost with the operator's yes"
            elif after is not None and self.written_from_a_file(what, after, work):
                outcome = "replaced from a file named"
            elif w is None and "do=corrupt" in " ".join(self.current["args"]) and \
                    self.saved_through_a_corrupting_read(what, before, work, since):
                # A read that answers GOOD with a byte changed: the one copy
                # the drive has cannot tell it (see the report).
                outcome = "saved through a read fault that corrupts"
            elif w is None:
                lost.append(what)
            else:
                outcome = "kept only in a file the run began with"
        if lost:
            found.append(("lost data", ", ".join(lost)))
        return found, outcome

    @staticmethod
    def saved_through_a_corrupting_read(what, before, folder, since):
        """A file the run wrote holds the data but for one byte."""
        tb = before["track_bytes"]
        if what == "manufacture data":
            want = [before["manufacture"][:tb]]
        else:
            want = [t[:tb] for t in before["dlist_tracks"]] + [before["defects"]]
        for name, data in drive_data.files_written(folder, since).items():
            for w in want:
                got = data[:len(w)]
                if len(got) == len(w) and sum(a != b for a, b in zip(got, w)) == 1:
                    return True
        return False

    @staticmethod
    def written_from_a_file(what, after, folder):
        """The drive holds, in place of what it had, a file of the folder: the
        operator named a file to write there."""
        tb = after["track_bytes"]
        for name in os.listdir(folder):
            path = os.path.join(folder, name)
            if not os.path.isfile(path) or name in ("transcript.txt", "screen.txt"):
                continue
            data = open(path, "rb").read()
            if what == "manufacture data" and after["manufacture"] is not None:
                if after["manufacture"] == data[:tb].ljust(tb, b"\0"):
                    return True
            if what == "defect list":
                d = after["defects"]
                if d is not None and len(data) >= 4:
                    length = ((data[2] << 8) | data[3]) + 4
                    if len(d) == length and d[0] == data[0] and d[2:] == data[2:length]:
                        return True
                if after["dlist_tracks"] and after["dlist_tracks"][0] == data[:tb].ljust(tb, b"\0"):
                    return True
                if d is not None and len(d) == 4 and d[2:] == b"\0\0":
                    # An empty list from a file of no descriptors, or a format
                    # that was asked for with a list of length zero.
                    if len(data) >= 4 and data[2:4] == b"\0\0":
                        return True
        return False

    def run_one(self, index, model, pool):
        rng = random.Random("%s:%d" % (self.opts.seed, index))
        base = tempfile.mkdtemp(prefix="soak-", dir=self.opts.scratch)
        init, work = os.path.join(base, "init"), os.path.join(base, "work")
        os.mkdir(init)
        result = {"index": index, "invocations": 0, "findings": [], "lessons": [], "outcome": None,
                  "wall": 0.0, "actions": set(), "milestones": set()}
        try:
            run, before = self.prepare(rng, init, pool)
            since = drive_data.snapshot_files(init)
            self.current = run
            result["notes"] = run["notes"]
            local = Model()
            depth = rng.choices([rng.randint(1, 8), rng.randint(8, 40), rng.randint(40, 120)], [15, 60, 25])[0]
            steps = []
            self.generate(rng, model, START, steps, depth, local)
            for _ in range(self.opts.extensions):
                rc, err, transcript, elapsed = self.invoke(init, work, run, steps)
                result["invocations"] += 1
                result["wall"] += elapsed
                found, outcome = self.judge(rc, err, transcript, before, work, since)
                result["milestones"].update(name for name, text in MILESTONES if text in transcript)
                made = set(os.listdir(work)) - set(run["files"]) - \
                    {"transcript.txt", "screen.txt", "soak.script", "QUORVEX.CFG"}
                if made:
                    result["milestones"].add("files written by the run")
                result["rc"] = rc
                result["outcome"] = outcome
                if found:
                    result["findings"] = found
                    self.keep_finding(index, init, work, run, steps, found, err)
                    break
                if rc not in (3, 4) and rc != 0 and rc != 5:
                    break
                # Where the script got to.
                pos, matched_upto = 0, len(steps)
                for k, s in enumerate(steps):
                    if s["kind"] != "expect":
                        continue
                    at = transcript.find(s["text"].encode("latin-1"), pos)
                    if at < 0:
                        matched_upto = k
                        break
                    pos = at + len(s["text"])
                for s in steps[:matched_upto]:
                    if s.get("cls", "").startswith("cmd-"):
                        result["actions"].add(s["cls"][4:])
                answer = self.last_answer(steps, matched_upto)
                if rc in (0, 5):
                    if answer is not None and rc == 0:
                        lesson = ("next", answer[0], answer[1], END)
                        result["lessons"].append(lesson)
                        local.learn([lesson], latest=True)
                    break
                identity, text, context = waiting_prompt(transcript)
                if identity is None:
                    break
                lessons = [("prompt", identity, text, context)]
                if answer is not None:
                    lessons.append(("next", answer[0], answer[1], identity))
                result["lessons"] += lessons
                local.learn(lessons, latest=True)
                sends = sum(1 for s in steps[:matched_upto] if s["kind"] == "send")
                if sends >= depth:
                    break
                steps = steps[:matched_upto]
                before_len = len(steps)
                self.generate(rng, model, identity, steps, depth, local)
                if len(steps) == before_len:
                    break
            result["steps"] = sum(1 for s in steps if s["kind"] == "send")
            if index in self.opts.keep and not result["findings"]:
                self.keep_finding(index, init, work, run, steps, [("kept", "asked for")], err)
            if self.opts.verbose:
                last = [ln for ln in transcript.split(b"\n") if ln.strip()][-2:]
                print("run %d rc %s depth %d/%d inv %d%s {%s} [%s] %s" % (
                    index, rc, result["steps"], depth, result["invocations"],
                    " (%s)" % result["outcome"] if result["outcome"] else "",
                    ",".join(sorted(result["milestones"])), "; ".join(run["notes"]),
                    b" / ".join(last).decode("latin-1")[-150:]), flush=True)
            if not result["findings"] and os.path.exists(os.path.join(work, "korva.drive")) and \
                    rng.random() < 0.25:
                keep = os.path.join(self.opts.scratch, "pool-%d.drive" % index)
                shutil.copy(os.path.join(work, "korva.drive"), keep)
                result["pool"] = keep
        finally:
            shutil.rmtree(base, ignore_errors=True)
        return result

    def keep_finding(self, index, init, work, run, steps, found, err):
        folder = os.path.join(self.opts.findings, "run-%d" % index)
        if os.path.exists(folder):
            shutil.rmtree(folder)
        shutil.copytree(init, os.path.join(folder, "start"))
        open(os.path.join(folder, "soak.script"), "w").write(script_text(steps))
        for name in ("transcript.txt", "screen.txt"):
            if os.path.exists(os.path.join(work, name)):
                shutil.copy(os.path.join(work, name), folder)
        open(os.path.join(folder, "stderr.txt"), "wb").write(err)
        args = run["args"] + (["--"] + run["program_args"] if run["program_args"] else [])
        open(os.path.join(folder, "finding.txt"), "w").write(
            "".join("%s: %s\n" % f for f in found) + "setup: %s\n" % "; ".join(run["notes"]))
        open(os.path.join(folder, "repro.sh"), "w").write(
            "#!/bin/sh\n# Runs the finding again in a copy of the folder it started from.\n"
            "here=$(cd \"$(dirname \"$0\")\" && pwd)\nwork=$(mktemp -d)\ncp -r \"$here/start/.\" \"$work\"\n"
            "cd \"$work\" && echo \"in $work\" && \"${QUORVEX:-%s}\" --script \"$here/soak.script\" "
            "--transcript transcript.txt --screen screen.txt %s\necho \"exit $?\"\n"
            % (os.path.abspath(self.opts.quorvex), " ".join(shlex.quote(a) for a in args)))


def control_file_template(opts):
    """The control file the program writes on its first run."""
    with tempfile.TemporaryDirectory(dir=opts.scratch) as tmp:
        open(os.path.join(tmp, "s"), "w").write(
            'expect "Hit a key to continue "\nsend x\nexpect "when drive is ready "\nsend x\n'
            'expect "or escape to exit "\nsend 0\nexpect "(C)onfig (M)odify"\nsend E\n')
        subprocess.run([opts.quorvex, "--script", "s"], cwd=tmp, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=60)
        return open(os.path.join(tmp, "QUORVEX.CFG"), "rb").read().replace(b"\r\n", b"\n")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--quorvex", required=True)
    ap.add_argument("--drive-tool", required=True)
    ap.add_argument("--runs", type=int, default=200)
    ap.add_argument("--seed", default="1")
    ap.add_argument("--jobs", type=int, default=os.cpu_count())
    ap.add_argument("--wall", type=float, default=60.0, help="seconds of wall time a run may take")
    ap.add_argument("--extensions", type=int, default=30, help="invocations a run may take to reach its depth")
    ap.add_argument("--findings", default="soak-findings")
    ap.add_argument("--keep", type=int, action="append", default=[], metavar="RUN",
                    help="keep that run in the findings folder as if it were one (repeatable)")
    ap.add_argument("--verbose", action="store_true", help="a line for each run: how it ended, its last lines")
    opts = ap.parse_args()
    opts.quorvex = os.path.abspath(opts.quorvex)
    opts.drive_tool = os.path.abspath(opts.drive_tool)
    opts.findings = os.path.abspath(opts.findings)
    opts.scratch = tempfile.mkdtemp(prefix="soak-")
    try:
        return soak(opts)
    finally:
        shutil.rmtree(opts.scratch, ignore_errors=True)


def soak(opts):
    opts.samples = os.path.join(opts.scratch, "samples")
    drive_data.tool(opts.drive_tool, "samples", opts.samples)
    template = control_file_template(opts)
    model, pool = Model(), []
    endings, outcomes, actions, findings = collections.Counter(), collections.Counter(), collections.Counter(), []
    reached = collections.Counter()
    invocations, steps, wall = 0, 0, 0.0
    started = time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, opts.jobs)) as executor:
        for first in range(0, opts.runs, BATCH):
            indices = range(first, min(opts.runs, first + BATCH))
            snapshot = list(pool)
            # Each run gets a Runner of its own: `current` is per run.
            futures = [executor.submit(Runner(opts, template).run_one, i, model, snapshot) for i in indices]
            results = [f.result() for f in futures]
            batch_rng = random.Random("%s:pool:%d" % (opts.seed, first))
            for r in results:
                model.learn(r["lessons"])
                invocations += r["invocations"]
                steps += r.get("steps", 0)
                wall += r["wall"]
                for a in r["actions"]:
                    actions[a] += 1
                reached.update(r["milestones"])
                if r["findings"]:
                    endings["finding"] += 1
                    for kind, detail in r["findings"]:
                        findings.append((r["index"], kind, detail))
                else:
                    rc = r.get("rc")
                    endings[ORDINARY.get(rc, "exit %s" % rc)] += 1
                if r["outcome"]:
                    outcomes[r["outcome"]] += 1
                if "pool" in r:
                    if len(pool) < POOL_SIZE:
                        pool.append(r["pool"])
                    else:
                        pool[batch_rng.randrange(POOL_SIZE)] = r["pool"]
    print("soak: seed %s, %d runs (%d invocations of the program, %d answers typed), %.1f s"
          % (opts.seed, opts.runs, invocations, steps, time.monotonic() - started))
    print("  how the runs ended:")
    for name, n in sorted(endings.items(), key=lambda kv: -kv[1]):
        print("    %-28s %d" % (name, n))
    for name, n in sorted(outcomes.items()):
        print("    %-28s %d (not a finding)" % (name, n))
    print("  actions taken at the command prompt (runs): " +
          ", ".join("%s %d" % (a, actions[a]) for a in "GVUCRSMHE" if actions[a]))
    print("  runs that got as far as: " + ", ".join("%s %d" % (name, reached[name]) for name, _ in
                                                  MILESTONES + [("files written by the run", 0)]))
    print("  prompts learned: %d, answers seen to lead on: %d" % (len(model.texts), len(model.next)))
    print("  findings: %d" % len(findings))
    for index, kind, detail in findings:
        print("    run %d: %s: %s (%s)" % (index, kind, detail, os.path.join(opts.findings, "run-%d" % index)))
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
