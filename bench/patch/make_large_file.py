#!/usr/bin/env python3
"""Two versions of one large game-data file, for the patch builder's runs at growing sizes.

v1/data/big.pak: packed data as the generated corpus's archives hold it (mostly incompressible, with some
structured runs). v2/data/big.pak, by KIND:
  sparse     insertions, deletions and overwritten regions of up to 64 KiB, 30 of each per 113 MiB (the
             change rate of the generated corpus's archives)
  scattered  512 random bytes overwritten in 5 % of the 1 MiB blocks
Both are written as streams (memory stays small at any size); the same arguments give the same files.
Usage: make_large_file.py OUT_DIR SIZE_MIB KIND
"""
import os
import random
import subprocess
import sys

out, size_mib, kind = sys.argv[1], int(sys.argv[2]), sys.argv[3]
if kind not in ("sparse", "scattered"):
    sys.exit("KIND is sparse or scattered")
size = size_mib << 20
rng = random.Random(20270101 + size_mib)
# A seeded AES-CTR stream: random bytes at disk speed, the same on every run.
stream = subprocess.Popen(
    ["openssl", "enc", "-aes-128-ctr", "-nosalt", "-K", "%032x" % rng.getrandbits(128), "-iv", "0" * 32,
     "-in", "/dev/zero"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)


def noise(n):
    return stream.stdout.read(n)


def pieces(total):
    done = 0
    while done < total:
        if rng.random() < 0.2:
            block = (b"ITEM%08d" % rng.randrange(10 ** 8)) * rng.randrange(64, 2048)
        else:
            block = noise(rng.randrange(64 * 1024, 1024 * 1024))
        block = block[:total - done]
        done += len(block)
        yield block


def edits():
    """(offset in v1, bytes of v1 replaced, new bytes), sorted and apart."""
    found = []
    if kind == "sparse":
        count = max(1, round(30 * size / (1024 * 1024 * 1024 / 9)))
        for what in ("insert", "delete", "change"):
            for _ in range(count):
                at = rng.randrange(size - (64 << 10))
                n = rng.randrange(1, 64 << 10)
                if what == "insert":
                    found.append((at, 0, n))
                elif what == "delete":
                    found.append((at, n, 0))
                else:
                    n = rng.randrange(1, 16 << 10)
                    found.append((at, n, n))
    else:
        blocks = size >> 20
        for block in rng.sample(range(blocks), max(1, blocks * 5 // 100)):
            found.append(((block << 20) + rng.randrange((1 << 20) - 512), 512, 512))
    found.sort()
    apart, end = [], 0
    for at, removed, added in found:
        if at >= end:
            apart.append((at, removed, added))
            end = at + removed
    return apart


for version in ("v1", "v2"):
    os.makedirs(os.path.join(out, version, "data"), exist_ok=True)
old_path = os.path.join(out, "v1", "data", "big.pak")
with open(old_path, "wb") as f:
    for block in pieces(size):
        f.write(block)
with open(old_path, "rb") as old, open(os.path.join(out, "v2", "data", "big.pak"), "wb") as new:
    position = 0
    for at, removed, added in edits():
        while position < at:
            chunk = old.read(min(8 << 20, at - position))
            new.write(chunk)
            position += len(chunk)
        new.write(noise(added))
        old.seek(removed, os.SEEK_CUR)
        position += removed
    while chunk := old.read(8 << 20):
        new.write(chunk)
stream.kill()
