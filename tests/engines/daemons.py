"""What with_slurm.py, with_sshd.py and ../iscsi/with_tgtd.py share: finding a daemon's program, free loopback ports,
starting a daemon in the foreground with its output in a log, waiting for it to answer, and
stopping it by its PID.

A daemon dies with the script that started it should that be killed (PR_SET_PDEATHSIG).  A
program that is missing is a failure (`make deps` installs it); only a machine that cannot run the
daemons at all (not root) is a skip, status 77, with a line saying why.
"""
import ctypes
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

SKIP = 77


def skip(who, why):
    print(f"SKIP: {who}: {why}")
    sys.exit(SKIP)


def need_root(who):
    if os.geteuid() != 0:
        skip(who, "the daemons run as root here, and this is not root")


def program(who, name, package):
    path = shutil.which(name) or shutil.which(name, path="/usr/sbin:/sbin")
    if not path:
        sys.exit(f"{who}: {name} not found: install Debian's {package} (`make deps` does)")
    return path


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def listening(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=1):
            return True
    except OSError:
        return False


def die_with_parent():
    # PR_SET_PDEATHSIG: the daemon gets SIGKILL should the script die without stopping it.
    ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGKILL)


class Daemon:
    """One daemon in the foreground, its standard output and error in FOLDER/NAME.out."""

    def __init__(self, name, argv, folder, env=None):
        self.name = name
        self.log = os.path.join(folder, name + ".out")
        with open(self.log, "ab") as log:
            self.proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=log, stderr=log, env=env,
                                         preexec_fn=die_with_parent)

    def running(self):
        return self.proc.poll() is None

    def tail(self):
        with open(self.log, "rb") as f:
            return f.read().decode(errors="replace")[-2000:]

    def stop(self):
        """SIGTERM by its PID, SIGKILL should it still run 10 s later."""
        if self.running():
            self.proc.terminate()
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


def wait_until(started, ready, seconds, what):
    """Polls READY until it holds; a daemon that ends meanwhile, or READY never holding, is an error."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        for d in started:
            if not d.running():
                raise RuntimeError(f"{d.name} ended with status {d.proc.returncode}:\n{d.tail()}")
        if ready():
            return
        time.sleep(0.05)
    raise RuntimeError(f"{started[-1].name} did not {what} within {seconds} s:\n{started[-1].tail()}")


def interrupted(signum, _frame):
    raise SystemExit(128 + signum)


def stop_on_signals():
    for s in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(s, interrupted)


def beside(who, start, args):
    """Runs ARGS beside the daemons that START(folder, started) starts in a temporary folder,
    appending each to STARTED as it starts and returning the command's environment; then stops
    them by PID and removes the folder.  The command's status is the script's; a daemon that
    cannot start is status 1, a machine that cannot run them a skip."""
    if not args:
        sys.exit(f"usage: {who}.py COMMAND [ARGS...]")
    need_root(who)
    stop_on_signals()
    folder = tempfile.mkdtemp(prefix=who + "-")
    started = []
    try:
        try:
            env = start(folder, started)
        except (RuntimeError, OSError, subprocess.SubprocessError) as e:
            sys.stderr.write(f"{who}: {e}\n")
            return 1
        try:
            return subprocess.run(args, env=env).returncode
        except OSError as e:
            sys.stderr.write(f"{who}: {args[0]}: {e.strerror}\n")
            return 1
    finally:
        for d in reversed(started):
            d.stop()
        shutil.rmtree(folder, ignore_errors=True)
