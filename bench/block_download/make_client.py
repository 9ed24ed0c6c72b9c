#!/usr/bin/env python3
"""A game-like client for the download benchmark: many small files and some large ones.
Usage: make_client.py OUT_DIR SIZE_MIB FILE_COUNT"""
import os
import random
import sys

out, size_mib, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rng = random.Random(7)
large = max(1, count // 50)
small = count - large
small_total = min(size_mib * 1024 * 1024 // 6, small * 64 * 1024)
large_each = (size_mib * 1024 * 1024 - small_total) // large
for i in range(count):
    folder = os.path.join(out, "data%02d" % (i % 40), "sub%d" % (i % 7))
    os.makedirs(folder, exist_ok=True)
    n = large_each if i % 50 == 0 and i // 50 < large else rng.randrange(1, 2 * small_total // small)
    with open(os.path.join(folder, "file%05d.bin" % i), "wb") as f:
        f.write(os.urandom(n))
