#!/usr/bin/python3
"""Writes a minimal VIDEO_TS.IFO (and .BUP) so that a DVD reader opens the
folder: the management table and a title search pointer table naming one
title in each of the given title sets. No menus, no first-play commands."""
import struct
import sys


def main():
    folder, title_sets = sys.argv[1], int(sys.argv[2])
    mat = bytearray(2048)
    mat[0:12] = b"DVDVIDEO-VMG"
    struct.pack_into(">I", mat, 0x0C, 3)  # IFO, one table sector, BUP: sectors 0-3
    struct.pack_into(">I", mat, 0x1C, 1)  # last sector of the IFO
    struct.pack_into(">H", mat, 0x20, 0x0011)
    struct.pack_into(">HHB", mat, 0x26, 1, 1, 1)
    struct.pack_into(">H", mat, 0x3E, title_sets)
    mat[0x40:0x40 + 11] = b"test-folder"
    struct.pack_into(">I", mat, 0x80, 0x7FF)
    struct.pack_into(">I", mat, 0xC4, 1)  # TT_SRPT
    struct.pack_into(">H", mat, 0x100, 0x5300)

    srpt = bytearray(2048)
    struct.pack_into(">HHI", srpt, 0, title_sets, 0, 8 + 12 * title_sets - 1)
    for n in range(title_sets):
        # playback type, angles, chapters, parental mask, VTS number, title in VTS, VTS start
        struct.pack_into(">BBHHBBI", srpt, 8 + 12 * n, 0x3C, 1, 1, 0, n + 1, 1, 0)
    data = bytes(mat + srpt)
    for name in ("VIDEO_TS.IFO", "VIDEO_TS.BUP"):
        with open(f"{folder}/VIDEO_TS/{name}", "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
