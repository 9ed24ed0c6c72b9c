#!/usr/bin/env python3
"""Runs one command and prints "seconds=S cpu=C peak_rss_kib=K threads=T exit=E" for it alone.

cpu is the processor time of the command and everything it started (user + system): beside the wall
time it shows how many cores a run kept busy. threads is the most threads its processes held at once
(looked at every 10 ms; shells that only start the work do not count). peak_rss_kib is the largest
resident set of any one of its processes."""
import os
import sys
import tempfile
import time


# Processes that only start the work: their threads are not the work's.
LAUNCHERS = {"bash", "sh", "time", "env", "xargs"}


def tree_threads(root):
    """Threads of root's descendants now, launchers aside."""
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
    total, todo = 0, [root]
    while todo:
        pid = todo.pop()
        total += threads.get(pid, 0)
        todo.extend(children.get(pid, []))
    return total


# GNU time starts the command from a process of its own few pages: started from here, the command's peak
# would count this interpreter's size, which its process shares until it runs the command.
with tempfile.NamedTemporaryFile("r") as figures:
    start = time.perf_counter()
    pid = os.posix_spawnp("/usr/bin/time", ["/usr/bin/time", "-o", figures.name, "-f", "%U %S %M", *sys.argv[1:]],
                          os.environ, file_actions=[(os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0)])
    peak_threads = 0
    while True:
        done, status, _ = os.wait4(pid, os.WNOHANG)
        if done == pid:
            break
        peak_threads = max(peak_threads, tree_threads(pid))
        time.sleep(0.01)
    elapsed = time.perf_counter() - start
    user, system, rss = figures.read().split()[-3:]
code = os.waitstatus_to_exitcode(status)
print(f"seconds={elapsed:.3f} cpu={float(user) + float(system):.2f} peak_rss_kib={rss} "
      f"threads={max(peak_threads, 1)} exit={code}")
sys.exit(code)
