#!/usr/bin/env python3
"""Puts files (and the files below folders) on the disk and out of the page cache, as the files of a game
installed days ago are: the next read of them comes from the disk. Usage: cold.py PATH..."""
import os
import sys


def files(path):
    if os.path.isdir(path):
        for folder, _, names in os.walk(path):
            for name in names:
                yield os.path.join(folder, name)
    elif os.path.isfile(path):
        yield path


for path in sys.argv[1:]:
    for name in files(path):
        fd = os.open(name, os.O_RDONLY)
        try:
            os.fdatasync(fd)
            os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
        finally:
            os.close(fd)
