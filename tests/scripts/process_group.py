"""A documented session run in a process group of its own, and what it left running."""
import os
import signal
import subprocess


def running_in_group(group):
    """The processes of a process group that still run (not zombies that
    wait for init to reap them)."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/stat", encoding="utf-8", errors="replace") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[2]) == group and fields[0] != "Z":
            found.append(int(pid))
    return found


def run_in_group(command, limit, **popen):
    """(status, output with standard error, pids it left running); whatever
    it left running is killed afterwards."""
    child = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, encoding="utf-8",
                             start_new_session=True, **popen)
    try:
        out, _ = child.communicate(timeout=limit)
        leftover = running_in_group(child.pid)
    finally:
        try:
            os.killpg(child.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        child.wait()
    return child.returncode, out, leftover
