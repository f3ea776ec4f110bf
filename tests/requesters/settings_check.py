"""Prints the requester library's settings files as Python's struct reads them.

One line per file given: its name, its size and its fields in stored order
(defareasteps.dat: two u16; defcolors.dat: six u32 in hex; defdingdong.dat: the
sound path up to its terminator, whether the rest of its 1000-byte field is
zero, two u32). A file of the wrong size prints its name, its size and "size".

usage: settings_check.py FILE...
"""
import os
import struct
import sys

LAYOUTS = {"defareasteps.dat": 4, "defcolors.dat": 24, "defdingdong.dat": 1008}

for path in sys.argv[1:]:
    name = os.path.basename(path)
    with open(path, "rb") as f:
        data = f.read()
    if len(data) != LAYOUTS[name]:
        print(name, len(data), "size")
        continue
    if name == "defareasteps.dat":
        print(name, len(data), *struct.unpack("<HH", data))
    elif name == "defcolors.dat":
        print(name, len(data), *("%08X" % c for c in struct.unpack("<6I", data)))
    else:
        field, seconds, repeats = struct.unpack("<1000sII", data)
        text, _, rest = field.partition(b"\0")
        print(name, len(data), text.decode("latin-1"), "zero" if not rest.strip(b"\0") else "dirty",
              seconds, repeats)
