#!/usr/bin/env python3
"""Runs one command and prints "seconds=S peak_rss_kib=K exit=E" for it alone."""
import resource
import subprocess
import sys
import time

start = time.perf_counter()
proc = subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL)
elapsed = time.perf_counter() - start
rss = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
print(f"seconds={elapsed:.3f} peak_rss_kib={rss} exit={proc.returncode}")
sys.exit(proc.returncode)
