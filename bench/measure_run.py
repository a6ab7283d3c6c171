#!/usr/bin/env python3
"""Runs one program and prints what it cost: wall time, its own CPU time and
the CPU time of everything it started, its peak resident memory and its peak
thread count.

    measure_run.py [--timeout S] [--stdout FILE] [--stderr FILE] -- PROGRAM ARG...

Prints one line on stdout:
    wall_ms=.. own_cpu_ms=.. tools_cpu_ms=.. peak_rss_kb=.. peak_threads=..
    samples=.. last_sample=exited|running status=..

The program's own part comes from /proc/PID/stat (utime, stime) and
/proc/PID/status (VmHWM, Threads), read every 20 ms, and once more when it
has ended but is not yet reaped (last_sample=exited: its own CPU time is then
exact; VmHWM is gone by then, so the peak memory is the one of the last
sample before, at most 20 ms from the end). The CPU time of the tools is
the total of wait4 (the program and every descendant waited for) plus the
descendants that outlived their parents (this runner is their subreaper and
reaps them), less the program's own part. status is the exit status, 128+N
for signal N, or "timeout" (ended after S seconds).
"""

import ctypes
import os
import select
import signal
import sys
import time

PR_SET_CHILD_SUBREAPER = 36
SAMPLE_MS = 20
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def read_own(pid):
    """(cpu_seconds, hwm_kb, threads) of pid; None parts where unreadable."""
    cpu = hwm = threads = None
    try:
        with open(f"/proc/{pid}/stat", "rb") as f:
            stat = f.read()
        fields = stat[stat.rindex(b")") + 2:].split()
        # Fields from the state on: utime and stime are the 14th and 15th.
        cpu = (int(fields[11]) + int(fields[12])) / CLOCK_TICKS
    except (OSError, ValueError, IndexError):
        pass
    try:
        with open(f"/proc/{pid}/status", "rb") as f:
            for line in f:
                if line.startswith(b"VmHWM:"):
                    hwm = int(line.split()[1])
                elif line.startswith(b"Threads:"):
                    threads = int(line.split()[1])
    except (OSError, ValueError, IndexError):
        pass
    return cpu, hwm, threads


def main(argv):
    timeout = 1800.0
    out_path = err_path = os.devnull
    args = argv[1:]
    while args and args[0] != "--":
        if args[0] == "--timeout" and len(args) > 1:
            timeout = float(args[1])
        elif args[0] == "--stdout" and len(args) > 1:
            out_path = args[1]
        elif args[0] == "--stderr" and len(args) > 1:
            err_path = args[1]
        else:
            print(__doc__, file=sys.stderr)
            return 2
        args = args[2:]
    command = args[1:]
    if not command:
        print(__doc__, file=sys.stderr)
        return 2

    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)

    # Children's times carried over from before this runner's exec.
    before = os.times()
    with open(os.devnull, "rb") as stdin, open(out_path, "wb") as out, open(err_path, "wb") as err:
        start = time.monotonic()
        pid = os.fork()
        if pid == 0:
            try:
                os.dup2(stdin.fileno(), 0)
                os.dup2(out.fileno(), 1)
                os.dup2(err.fileno(), 2)
                os.execvp(command[0], command)
            finally:
                os._exit(127)
    pidfd = os.pidfd_open(pid)
    poller = select.poll()
    poller.register(pidfd, select.POLLIN)

    own = 0.0
    peak_rss = peak_threads = samples = 0
    timed_out = False
    deadline = start + timeout
    last = "running"
    while True:
        ended = bool(poller.poll(SAMPLE_MS))
        cpu, hwm, threads = read_own(pid)
        if cpu is not None:
            own = cpu
            samples += 1
            if ended:
                last = "exited"
        if hwm is not None:
            peak_rss = max(peak_rss, hwm)
        if threads is not None and not ended:
            peak_threads = max(peak_threads, threads)
        if ended:
            break
        if not timed_out and time.monotonic() > deadline:
            timed_out = True
            os.kill(pid, signal.SIGTERM)
            deadline = time.monotonic() + 5
        elif timed_out and time.monotonic() > deadline:
            os.kill(pid, signal.SIGKILL)
            deadline = float("inf")
    _, status, _ = os.wait4(pid, 0)
    wall = time.monotonic() - start
    os.close(pidfd)

    # Descendants left behind came to this runner: reaped here, bounded.
    grace = time.monotonic() + 10
    while time.monotonic() < grace:
        try:
            reaped, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            break
        if reaped == 0:
            time.sleep(0.05)
    total = os.times()
    everything = (total.children_user + total.children_system) - (before.children_user + before.children_system)

    if timed_out:
        code = "timeout"
    elif os.WIFSIGNALED(status):
        code = str(128 + os.WTERMSIG(status))
    else:
        code = str(os.WEXITSTATUS(status))
    print(f"wall_ms={wall * 1000:.0f} own_cpu_ms={own * 1000:.0f} "
          f"tools_cpu_ms={max(everything - own, 0) * 1000:.0f} peak_rss_kb={peak_rss} "
          f"peak_threads={peak_threads} samples={samples} last_sample={last} status={code}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
