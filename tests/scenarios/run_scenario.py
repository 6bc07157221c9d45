#!/usr/bin/env python3
"""Runs one scenario script headless against the bench and checks its directives."""
import argparse
import os
import resource
import shlex
import shutil
import subprocess
import sys
import tempfile
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "fixtures")


def unescape(text):
    if len(text) >= 2 and text[0] == '"' and text[-1] == '"':
        text = text[1:-1]
    out, i = [], 0
    table = {"n": "\n", "r": "\r", "a": "\a", "t": "\t", '"': '"', "\\": "\\"}
    while i < len(text):
        if text[i] == "\\" and i + 1 < len(text) and text[i + 1] in table:
            out.append(table[text[i + 1]])
            i += 2
        else:
            out.append(text[i])
            i += 1
    return "".join(out).encode("latin-1")


def run_with_size_limit(opts, work, env, args, size_limit):
    """The bench under a file-size limit: its outputs (the transcript, the
    screen and a --trace) go through pipes, which the limit does not touch,
    into their files."""
    outputs = {"--transcript": "transcript.txt", "--screen": "screen.txt"}
    args = list(args)
    for i, a in enumerate(args[:-1]):
        if a == "--trace":
            outputs["--trace"] = args.pop(i + 1)
            args.pop(i)
            break
    pipes = {name: os.pipe() for name in outputs.values()}
    cmd = [opts.quorvex, "--script", os.path.abspath(opts.scenario)]
    for option, name in outputs.items():
        cmd += [option, f"/dev/fd/{pipes[name][1]}"]
    cmd += args

    def limit():
        resource.setrlimit(resource.RLIMIT_FSIZE, (size_limit, size_limit))

    def drain(name, fd):
        with open(fd, "rb") as src, open(os.path.join(work, name), "wb") as dst:
            shutil.copyfileobj(src, dst)

    p = subprocess.Popen(cmd, cwd=work, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         pass_fds=tuple(w for _, w in pipes.values()), preexec_fn=limit)
    readers = []
    for name, (r, w) in pipes.items():
        os.close(w)
        readers.append(threading.Thread(target=drain, args=(name, r)))
        readers[-1].start()
    out, err = p.communicate(timeout=600)
    for t in readers:
        t.join()
    return subprocess.CompletedProcess(cmd, p.returncode, out, err)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--quorvex", required=True)
    ap.add_argument("--drive-tool", required=True)
    ap.add_argument("scenario")
    opts = ap.parse_args()
    opts.quorvex = os.path.abspath(opts.quorvex)
    opts.drive_tool = os.path.abspath(opts.drive_tool)

    directives = []
    with open(opts.scenario, encoding="latin-1") as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("#!"):
                name, _, rest = line[2:].strip().partition(" ")
                directives.append((name, rest))

    # The bench folder sits alone in a parent of its own, so that what a run
    # might write beside it (a name climbing out of the folder) is looked for
    # there, never in the shared temporary folder.
    parent = tempfile.mkdtemp(prefix="scenario-")
    work = os.path.join(parent, "bench")
    os.mkdir(work)
    env = dict(os.environ, QUORVEX=opts.quorvex, QUORVEX_DRIVE=opts.drive_tool, FIXTURES=FIXTURES)
    failures = []
    try:
        args, want_exit, size_limit = [], 0, None
        for name, rest in directives:
            if name == "args":
                args += shlex.split(os.path.expandvars(rest))
            elif name == "exit":
                want_exit = int(rest)
            elif name == "file-size-limit":
                size_limit = int(rest)
            elif name == "fixture":
                src = os.path.join(FIXTURES, rest)
                if os.path.isdir(src):
                    shutil.copytree(src, work, dirs_exist_ok=True)
                else:
                    shutil.copy(src, work)
            elif name == "setup":
                r = subprocess.run(rest, shell=True, cwd=work, env=env)
                if r.returncode != 0:
                    failures.append(f"setup failed ({r.returncode}): {rest}")
        if size_limit is None:
            cmd = [opts.quorvex, "--script", os.path.abspath(opts.scenario),
                   "--transcript", "transcript.txt", "--screen", "screen.txt"] + args
            r = subprocess.run(cmd, cwd=work, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               timeout=600)
        else:
            r = run_with_size_limit(opts, work, env, args, size_limit)
        sys.stdout.write(r.stdout.decode("latin-1"))
        sys.stderr.write(r.stderr.decode("latin-1"))
        if r.returncode != want_exit:
            failures.append(f"bench exit {r.returncode}, expected {want_exit}")

        def read(name):
            path = os.path.join(work, name)
            return open(path, "rb").read() if os.path.exists(path) else b""

        transcript = read("transcript.txt")
        for name, rest in directives:
            if name == "transcript-contains" and unescape(rest) not in transcript:
                failures.append(f"transcript lacks {rest}")
            elif name == "transcript-lacks" and unescape(rest) in transcript:
                failures.append(f"transcript holds {rest}")
            elif name == "screen-equals":
                if read("screen.txt") != open(os.path.join(FIXTURES, rest), "rb").read():
                    failures.append(f"screen differs from {rest}")
            elif name == "file-equals":
                fname, fixture = rest.split(None, 1)
                if read(fname) != open(os.path.join(FIXTURES, fixture), "rb").read():
                    failures.append(f"{fname} differs from {fixture}")
            elif name == "check":
                c = subprocess.run(rest, shell=True, cwd=work, env=env)
                if c.returncode != 0:
                    failures.append(f"check failed: {rest}")
        if failures:
            sys.stderr.write("---- transcript ----\n" + transcript.decode("latin-1") + "\n")
            sys.stderr.write("---- screen ----\n" + read("screen.txt").decode("latin-1"))
    finally:
        if os.environ.get("KEEP_SCENARIO"):
            sys.stderr.write(f"scratch folder kept: {work}\n")
        else:
            shutil.rmtree(parent, ignore_errors=True)
    for f in failures:
        sys.stderr.write("FAIL: " + f + "\n")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
