#!/usr/bin/env python3
"""Runs a command beside a tgtd of its own, the real SCSI target of the iSCSI tests.

    with_tgtd.py [--nop INTERVAL,COUNT] [--lun-params PARAMS] COMMAND [ARGS...]

Starts tgtd in the foreground, listening on 127.0.0.1 at a free port and managed through a
private control port, and exports one target whose LUN 1 is a sparse 64 MB file in a temporary
folder.  --nop makes the target ping an idle connection every INTERVAL seconds and drop it after
COUNT pings go unanswered; --lun-params sets LUN 1's parameters (tgtadm's --params, e.g.
sense_format=1).  COMMAND runs with QUORVEX_TARGET (that LUN's iscsi:// URL), TGT_PORTAL, TGT_CONTROL_PORT,
TGT_TID, TGT_IQN, TGTD_PID and TGTD_STATE in its environment; its exit status is this script's.
SIGUSR1 to this script (its PID is COMMAND's parent's) kills tgtd (SIGKILL, as a crash would end it);
SIGUSR2 starts it again on the same ports with the same target and LUN file.  TGTD_STATE names a
file that holds tgtd's PID, or "down", once each is done.  tgtd is stopped by its PID
when COMMAND ends, also when it fails or this script is interrupted (tgtd ignores SIGTERM: its
targets deleted, `tgtadm --op delete --mode system`, then SIGKILL should it still run), and dies
with this script should that be killed.
A tgtd that cannot start is a failure, never a skip.
"""
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "engines"))
import daemons  # noqa: E402

IQN = "iqn.2026-12.quorvex.test:disk"
TID = "1"
LUN = "1"
LUN_BYTES = 64 * 1024 * 1024
START_SECONDS = 15


class Tgtd:
    def __init__(self, folder):
        self.tgtd, self.tgtadm = daemons.program("with_tgtd", "tgtd", "tgt"), daemons.program("with_tgtd", "tgtadm", "tgt")
        self.folder = folder
        self.proc = None
        self.control = None
        self.port = None

    def admin(self, *args, check=True):
        r = subprocess.run([self.tgtadm, "-C", str(self.control), *args], stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, timeout=10)
        if check and r.returncode != 0:
            raise RuntimeError(f"tgtadm {' '.join(args)}: {r.stdout.decode(errors='replace').strip()}")
        return r.returncode == 0

    def start(self, again=False):
        log_path = os.path.join(self.folder, "tgtd.log")
        for _ in range(8):
            if not again:
                self.port = daemons.free_port()
                # The control port selects tgtd's management socket; tgtd takes 0-32767.
                self.control = random.randint(1024, 32767)
            log = open(log_path, "ab")
            self.proc = subprocess.Popen(
                [self.tgtd, "-f", "-C", str(self.control), "--iscsi", f"portal=127.0.0.1:{self.port}"],
                stdin=subprocess.DEVNULL, stdout=log, stderr=log, preexec_fn=daemons.die_with_parent)
            log.close()
            deadline = time.monotonic() + START_SECONDS
            while time.monotonic() < deadline and self.proc.poll() is None:
                if self.admin("--op", "show", "--mode", "system", check=False) and self.listening():
                    return
                time.sleep(0.05)
            self.stop()
        with open(log_path, "rb") as f:
            tail = f.read().decode(errors="replace")[-2000:]
        raise RuntimeError("tgtd did not start:\n" + tail)

    def listening(self):
        return daemons.listening(self.port)

    def targets(self):
        r = subprocess.run([self.tgtadm, "-C", str(self.control), "--lld", "iscsi", "--op", "show", "--mode",
                            "target"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=10)
        return [line.split()[1].rstrip(":") for line in r.stdout.decode(errors="replace").splitlines()
                if line.startswith("Target ")]

    def export(self, nop=None, lun_params=None):
        lun_file = os.path.join(self.folder, "lun.img")
        if not os.path.exists(lun_file):
            with open(lun_file, "wb") as f:
                f.truncate(LUN_BYTES)
        self.admin("--lld", "iscsi", "--op", "new", "--mode", "target", "--tid", TID, "-T", IQN)
        self.admin("--lld", "iscsi", "--op", "new", "--mode", "logicalunit", "--tid", TID, "--lun", LUN,
                   "-b", lun_file)
        if lun_params:
            self.admin("--lld", "iscsi", "--op", "update", "--mode", "logicalunit", "--tid", TID, "--lun", LUN,
                       "--params", lun_params)
        if nop:
            interval, count = nop.split(",")
            for name, value in (("nop_interval", interval), ("nop_count", count)):
                self.admin("--lld", "iscsi", "--op", "update", "--mode", "target", "--tid", TID, "--name", name,
                           "--value", value)
        self.admin("--lld", "iscsi", "--op", "bind", "--mode", "target", "--tid", TID, "-I", "ALL")

    def kill(self):
        """Ends tgtd as a crash would: no target deleted, nothing said to its initiators."""
        if self.proc is not None:
            self.proc.kill()
            self.proc.wait()
            self.proc = None
        self.forget_sockets()

    def forget_sockets(self):
        for leftover in (f"/var/run/tgtd/socket.{self.control}", f"/var/run/tgtd/socket.{self.control}.lock"):
            try:
                os.unlink(leftover)
            except OSError:
                pass

    def stop(self):
        if self.proc is None:
            return
        if self.proc.poll() is None:
            try:
                # tgtd leaves only once no target is left.
                for tid in self.targets():
                    self.admin("--lld", "iscsi", "--op", "delete", "--mode", "target", "--force", "--tid", tid,
                               check=False)
                self.admin("--op", "delete", "--mode", "system", check=False)
                self.proc.wait(timeout=5)
            except (subprocess.TimeoutExpired, OSError):
                pass
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.forget_sockets()
        self.proc = None


def interrupted(signum, _frame):
    raise SystemExit(128 + signum)


def write_state(path, text):
    with open(path + ".new", "w") as f:
        f.write(text)
    os.replace(path + ".new", path)


def main():
    args = sys.argv[1:]
    settings = {}
    while len(args) >= 2 and args[0] in ("--nop", "--lun-params"):
        settings[args[0][2:].replace("-", "_")] = args[1]
        args = args[2:]
    if not args:
        sys.exit("usage: with_tgtd.py [--nop INTERVAL,COUNT] [--lun-params PARAMS] COMMAND [ARGS...]")
    signal.signal(signal.SIGTERM, interrupted)
    signal.signal(signal.SIGINT, interrupted)
    signal.signal(signal.SIGHUP, interrupted)
    folder = tempfile.mkdtemp(prefix="tgtd-")
    tgtd = Tgtd(folder)
    try:
        try:
            tgtd.start()
            tgtd.export(**settings)
        except (RuntimeError, OSError, subprocess.TimeoutExpired) as e:
            sys.stderr.write(f"with_tgtd: {e}\n")
            return 1
        portal = f"127.0.0.1:{tgtd.port}"
        state = os.path.join(folder, "state")
        write_state(state, str(tgtd.proc.pid))

        def crash(_signum, _frame):
            tgtd.kill()
            write_state(state, "down")

        def start_again(_signum, _frame):
            try:
                tgtd.start(again=True)
                tgtd.export(**settings)
                write_state(state, str(tgtd.proc.pid))
            except (RuntimeError, OSError, subprocess.TimeoutExpired) as e:
                sys.stderr.write(f"with_tgtd: starting tgtd again: {e}\n")
                write_state(state, "failed")

        signal.signal(signal.SIGUSR1, crash)
        signal.signal(signal.SIGUSR2, start_again)
        env = dict(os.environ, QUORVEX_TARGET=f"iscsi://{portal}/{IQN}/{LUN}", TGT_PORTAL=portal,
                   TGT_CONTROL_PORT=str(tgtd.control), TGT_TID=TID, TGT_IQN=IQN, TGTD_PID=str(tgtd.proc.pid),
                   TGTD_STATE=state)
        try:
            return subprocess.run(args, env=env).returncode
        except OSError as e:
            sys.stderr.write(f"with_tgtd: {args[0]}: {e.strerror}\n")
            return 1
    finally:
        tgtd.stop()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
