#!/usr/bin/env python3
"""Runs a command beside an sshd of its own on the loopback: two "hosts" for GNU parallel.

    with_sshd.py [--path DIR[:DIR...]] COMMAND [ARGS...]

Makes a host key and a client key in a temporary folder, starts sshd in the foreground on
127.0.0.1 at a free port (keys only, the client key the one authorised, sftp served by sshd
itself so that scp works), and writes an ssh configuration naming two hosts, host1 and host2,
both this sshd.  A session there has this script's PATH, after the folders --path names, and its
QUORVEX_ variables, so that the programs are found at the same paths and do the same, as on
hosts that share an installation.  COMMAND runs with SSH_CONFIG (that
configuration) and PARALLEL_SSH (`ssh -F SSH_CONFIG`, the ssh GNU parallel uses) in its
environment; its exit status is this script's.  sshd is stopped by its PID when COMMAND ends,
also when it fails or this script is interrupted.

An sshd that cannot start is a failure; a machine where it cannot run (not root) a skip (77).
"""
import os
import shutil
import subprocess
import sys

import daemons

WHO = "with_sshd"
START_SECONDS = 15


def keygen(path):
    subprocess.run([daemons.program(WHO, "ssh-keygen", "openssh-client"), "-q", "-t", "ed25519", "-N", "", "-f",
                    path], check=True, stdin=subprocess.DEVNULL)


def session_variables(path):
    """PATH, and the QUORVEX_ variables that choose what the programs do, as here."""
    chosen = {name: value for name, value in os.environ.items() if name.startswith("QUORVEX_")}
    return dict(chosen, PATH=path)


def start(folder, path, started):
    sshd = daemons.program(WHO, "sshd", "openssh-server")
    daemons.program(WHO, "ssh", "openssh-client")
    keygen(f"{folder}/host_key")
    keygen(f"{folder}/client_key")
    shutil.copy(f"{folder}/client_key.pub", f"{folder}/authorized_keys")
    # sshd insists on its privilege separation folder, which the system's service would make.
    os.makedirs("/run/sshd", mode=0o755, exist_ok=True)
    port = daemons.free_port()
    with open(f"{folder}/sshd_config", "w") as f:
        f.write(f"""\
ListenAddress 127.0.0.1:{port}
HostKey {folder}/host_key
PidFile {folder}/sshd.pid
AuthorizedKeysFile {folder}/authorized_keys
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin prohibit-password
StrictModes no
UsePAM no
SetEnv {" ".join(f'"{name}={value}"' for name, value in session_variables(path).items())}
Subsystem sftp internal-sftp
""")
    with open(f"{folder}/ssh_config", "w") as f:
        f.write(f"""\
Host host1 host2
  HostName 127.0.0.1
  Port {port}
  User {os.environ.get("USER", "root")}
  IdentityFile {folder}/client_key
  IdentitiesOnly yes
  UserKnownHostsFile {folder}/known_hosts
  StrictHostKeyChecking accept-new
  BatchMode yes
  LogLevel ERROR
""")
    started.append(daemons.Daemon("sshd", [sshd, "-D", "-e", "-f", f"{folder}/sshd_config"], folder))
    daemons.wait_until(started, lambda: daemons.listening(port), START_SECONDS, "listen")
    config = f"{folder}/ssh_config"
    return dict(os.environ, SSH_CONFIG=config, PARALLEL_SSH=f"ssh -F {config}")


def main():
    args = sys.argv[1:]
    path = os.environ.get("PATH", "/usr/bin:/bin")
    if len(args) >= 2 and args[0] == "--path":
        path = ":".join(os.path.abspath(d) for d in args[1].split(":")) + ":" + path
        args = args[2:]
    return daemons.beside(WHO, lambda folder, started: start(folder, path, started), args)


if __name__ == "__main__":
    sys.exit(main())
