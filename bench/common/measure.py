#!/usr/bin/env python3
"""Runs one command and prints "seconds=S cpu=C peak_rss_kib=K peak_anon_kib=A threads=T exit=E" for it
alone.

cpu is the processor time of the command and everything it started (user + system): beside the wall
time it shows how many cores a run kept busy. threads is the most threads its processes held at once
(looked at every 10 ms; shells that only start the work do not count). peak_rss_kib is the largest
resident set of any one of its processes; it counts the pages of files a process maps, which the system
takes back when it needs them. peak_anon_kib is the largest anonymous part of it (heap, stacks: the memory
the machine must have), looked at every 10 ms."""
import os
import sys
import tempfile
import time


# Processes that only start the work: their threads are not the work's.
LAUNCHERS = {"bash", "sh", "time", "env", "xargs"}


def anon_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("RssAnon:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def tree_figures(root):
    """Threads of root's descendants now, launchers aside, and the largest anonymous resident set."""
    children = {}
    threads = {}
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/stat") as f:
                name, rest = f.read().split(" (", 1)[1].rsplit(")", 1)
        except OSError:
            continue
        fields = rest.split()
        children.setdefault(int(fields[1]), []).append(int(pid))
        threads[int(pid)] = 0 if name in LAUNCHERS else int(fields[17])
    total, anon, todo = 0, 0, [root]
    while todo:
        pid = todo.pop()
        total += threads.get(pid, 0)
        if threads.get(pid, 0):
            anon = max(anon, anon_kib(pid))
        todo.extend(children.get(pid, []))
    return total, anon


# GNU time starts the command from a process of its own few pages: started from here, the command's peak
# would count this interpreter's size, which its process shares until it runs the command.
with tempfile.NamedTemporaryFile("r") as figures:
    start = time.perf_counter()
    pid = os.posix_spawnp("/usr/bin/time", ["/usr/bin/time", "-o", figures.name, "-f", "%U %S %M", *sys.argv[1:]],
                          os.environ, file_actions=[(os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0)])
    peak_threads = peak_anon = 0
    while True:
        done, status, _ = os.wait4(pid, os.WNOHANG)
        if done == pid:
            break
        threads, anon = tree_figures(pid)
        peak_threads = max(peak_threads, threads)
        peak_anon = max(peak_anon, anon)
        time.sleep(0.01)
    elapsed = time.perf_counter() - start
    user, system, rss = figures.read().split()[-3:]
code = os.waitstatus_to_exitcode(status)
print(f"seconds={elapsed:.3f} cpu={float(user) + float(system):.2f} peak_rss_kib={rss} peak_anon_kib={peak_anon} "
      f"threads={max(peak_threads, 1)} exit={code}")
sys.exit(code)
