#!/usr/bin/env python3
"""Generates two versions of a game-like folder for the patch benchmark.

v1: data archives Jrc/JRD000NN.JRC (mostly incompressible, with some structured runs, as packed game
data is) and a few ELF programs from the system in bin/. v2: every archive has scattered insertions,
deletions and changed regions; each program gets a few small edits; one archive is added and one removed.
With VERSIONS above 2, v3, v4, ... follow, each from the one before with the same edits (the skip-ahead
benchmark's release history).
Usage: make_corpus.py OUT_DIR SIZE_MIB [VERSIONS]
"""
import os
import random
import shutil
import sys

out, size_mib = sys.argv[1], int(sys.argv[2])
versions = int(sys.argv[3]) if len(sys.argv) > 3 else 2
rng = random.Random(20261215)
archives = 8
archive_size = size_mib * 1024 * 1024 // (archives + 1)


def archive_bytes(n):
    parts = []
    total = 0
    while total < n:
        if rng.random() < 0.2:
            block = (b"ITEM%08d" % rng.randrange(10 ** 8)) * rng.randrange(64, 2048)
        else:
            block = os.urandom(rng.randrange(64 * 1024, 1024 * 1024))
        parts.append(block)
        total += len(block)
    return b"".join(parts)[:n]


def edit(data, insertions, deletions, changes, max_len):
    data = bytearray(data)
    for _ in range(insertions):
        at = rng.randrange(len(data))
        data[at:at] = os.urandom(rng.randrange(1, max_len))
    for _ in range(deletions):
        at = rng.randrange(len(data))
        del data[at:at + rng.randrange(1, max_len)]
    for _ in range(changes):
        at = rng.randrange(len(data))
        n = rng.randrange(1, max_len // 4)
        data[at:at + n] = os.urandom(len(data[at:at + n]))
    return bytes(data)


def programs():
    candidates = []
    for folder in ("/usr/bin", "/usr/lib/x86_64-linux-gnu"):
        for name in os.listdir(folder):
            path = os.path.join(folder, name)
            if os.path.isfile(path) and not os.path.islink(path) and os.path.getsize(path) >= 1024 * 1024:
                with open(path, "rb") as f:
                    if f.read(4) == b"\x7fELF":
                        candidates.append((os.path.getsize(path), path))
    candidates.sort(reverse=True)
    picked, total = [], 0
    for size, path in candidates:
        if total + size > 48 * 1024 * 1024:
            continue
        picked.append(path)
        total += size
        if len(picked) == 6:
            break
    return picked


v1, v2 = os.path.join(out, "v1"), os.path.join(out, "v2")
for v in (v1, v2):
    os.makedirs(os.path.join(v, "Jrc"), exist_ok=True)
    os.makedirs(os.path.join(v, "bin"), exist_ok=True)
for i in range(1, archives + 1):
    data = archive_bytes(archive_size)
    name = "JRD%05d.JRC" % i
    with open(os.path.join(v1, "Jrc", name), "wb") as f:
        f.write(data)
    if i == archives:
        continue  # removed in v2
    with open(os.path.join(v2, "Jrc", name), "wb") as f:
        f.write(edit(data, 30, 30, 30, 64 * 1024))
with open(os.path.join(v2, "Jrc", "JRD%05d.JRC" % (archives + 1)), "wb") as f:
    f.write(archive_bytes(archive_size // 4))
for path in programs():
    with open(path, "rb") as f:
        data = f.read()
    name = os.path.basename(path)
    with open(os.path.join(v1, "bin", name), "wb") as f:
        f.write(data)
    with open(os.path.join(v2, "bin", name), "wb") as f:
        f.write(edit(data, 3, 3, 10, 256))
for version in range(3, versions + 1):
    before, after = os.path.join(out, "v%d" % (version - 1)), os.path.join(out, "v%d" % version)
    for folder, edits in (("Jrc", (30, 30, 30, 64 * 1024)), ("bin", (3, 3, 10, 256))):
        os.makedirs(os.path.join(after, folder), exist_ok=True)
        for name in sorted(os.listdir(os.path.join(before, folder))):
            with open(os.path.join(before, folder, name), "rb") as f:
                data = f.read()
            with open(os.path.join(after, folder, name), "wb") as f:
                f.write(edit(data, *edits))
