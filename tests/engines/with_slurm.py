#!/usr/bin/env python3
"""Runs a command beside a Slurm of its own: one node, this machine.

    with_slurm.py COMMAND [ARGS...]

Starts munged with a key and a socket of its own, then slurmctld and slurmd in the foreground
with a private configuration: ports of their own on the loopback, state, spool, PID and log files
in a temporary folder, one node (node1, 2 CPUs) in one partition; ended jobs are kept in
slurmctld's memory for scontrol for 5 minutes, and the scheduler looks at the queue every second,
so that a job that depends on others starts as soon as they end.  Without cgroups: processes are
tracked through /proc (proctrack/linuxproc) and tasks are not confined (task/none).  COMMAND runs
once the node is idle, with SLURM_CONF naming the configuration, so that sbatch, squeue and
scontrol reach this Slurm; its exit status is this script's.  The daemons are stopped by their
PIDs when COMMAND ends, also when it fails or this script is interrupted.

A daemon that cannot start is a failure; a machine where they cannot run (not root) a skip (77).
"""
import os
import socket
import subprocess
import sys

import daemons

WHO = "with_slurm"
START_SECONDS = 30


def configuration(folder, ctld_port, slurmd_port):
    host = socket.gethostname()
    return f"""\
ClusterName=quorvex-test
SlurmctldHost={host}(127.0.0.1)
SlurmctldPort={ctld_port}
SlurmdPort={slurmd_port}
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket={folder}/munge.socket
StateSaveLocation={folder}/state
SlurmdSpoolDir={folder}/spool
SlurmctldPidFile={folder}/slurmctld.pid
SlurmdPidFile={folder}/slurmd.pid
SlurmctldLogFile={folder}/slurmctld.log
SlurmdLogFile={folder}/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
SwitchType=switch/none
ReturnToService=2
MinJobAge=300
SchedulerParameters=sched_interval=1
NodeName=node1 NodeHostname={host} NodeAddr=127.0.0.1 CPUs=2 State=UNKNOWN
PartitionName=test Nodes=node1 Default=YES MaxTime=INFINITE State=UP
"""


def start(folder, started):
    """Starts the daemons, each added to STARTED as it starts; the command's environment."""
    try:
        return start_daemons(folder, started)
    except RuntimeError as e:
        logs = ""
        for name in ("slurmctld.log", "slurmd.log"):
            path = os.path.join(folder, name)
            if os.path.exists(path):
                with open(path, errors="replace") as f:
                    logs += f"\n--- {name}:\n" + f.read()[-2000:]
        raise RuntimeError(str(e) + logs)


def start_daemons(folder, started):
    env = dict(os.environ)
    munged = daemons.program(WHO, "munged", "munge")
    slurmctld = daemons.program(WHO, "slurmctld", "slurmctld (slurm-wlm)")
    slurmd = daemons.program(WHO, "slurmd", "slurmd (slurm-wlm)")
    sinfo = daemons.program(WHO, "sinfo", "slurm-client (slurm-wlm)")
    with open(os.path.join(folder, "munge.key"), "wb") as key:
        os.fchmod(key.fileno(), 0o600)
        key.write(os.urandom(1024))
    os.makedirs(os.path.join(folder, "state"))
    os.makedirs(os.path.join(folder, "spool"))
    m = daemons.Daemon("munged", [munged, "--foreground", "--force", f"--socket={folder}/munge.socket",
                                  f"--key-file={folder}/munge.key", f"--pid-file={folder}/munged.pid",
                                  f"--log-file={folder}/munged.log", f"--seed-file={folder}/munged.seed"], folder)
    started.append(m)
    daemons.wait_until(started, lambda: os.path.exists(f"{folder}/munge.socket"), START_SECONDS, "make its socket")
    conf = os.path.join(folder, "slurm.conf")
    with open(conf, "w") as f:
        f.write(configuration(folder, daemons.free_port(), daemons.free_port()))
    env["SLURM_CONF"] = conf
    started.append(daemons.Daemon("slurmctld", [slurmctld, "-D", "-f", conf], folder, env))
    started.append(daemons.Daemon("slurmd", [slurmd, "-D", "-N", "node1", "-f", conf], folder, env))

    def idle():
        r = subprocess.run([sinfo, "-h", "-n", "node1", "-o", "%t"], env=env, stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL, timeout=10)
        return r.stdout.decode().strip() == "idle"

    daemons.wait_until(started, idle, START_SECONDS, "bring node1 up")
    return env


if __name__ == "__main__":
    sys.exit(daemons.beside(WHO, start, sys.argv[1:]))
