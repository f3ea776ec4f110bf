#!/usr/bin/env python3
"""An independent model of the fill editor's colour maths and drawings, and a
reader/writer of its colour files, for the C++ tests to compare against.

  colormodel.py maths                 hue, edge, saturation and chroma tables
  colormodel.py huetrack W            the YUV word of every column of a track W wide
  colormodel.py field W H HUE         the 4:2:2 bytes of the field, row by row
  colormodel.py readcolors FILE       the file's little-endian words, one a line
  colormodel.py writecolors FILE W..  the words as little-endian u32s
  colormodel.py png FILE W H RRGGBB   a plain RGB picture of that colour
"""
import math
import struct
import sys
import zlib

PI = 3.1415926


def trunc(x):
    return int(x)


def hue_of(u, v):
    r = math.sqrt(u * u + v * v)
    if r == 0:
        return 555
    s = (112 / r) * u / 112
    c = (112 / r) * v / 112
    d = math.asin(max(-1.0, min(1.0, s))) / PI * 180
    if s >= 0 and c >= 0:
        return trunc(d)
    if c < 0:
        return trunc(180 - d)
    return trunc(d + 360)


def edge(h):
    x = h * PI / 180
    s = math.sin(x) * 112
    c = math.cos(x) * 112
    k = 112 / abs(c) if abs(c) > abs(s) else 112 / abs(s)
    return trunc(k * s), trunc(k * c)


def signed(b):
    b &= 0xFF
    return b - 256 if b > 127 else b


def edge_word(h):
    u, v = edge(h)
    return (u & 0xFF) << 16 | (v & 0xFF) << 8


def saturation(u, v, h):
    r = math.sqrt(v * v + u * u)
    cu, cv = (signed(x) for x in edge(h))
    if r == 0:
        return 0
    return trunc(112 / (math.sqrt(cv * cv + cu * cu) / r)) & 0xFF


def chroma(sat, h):
    cu, cv = (signed(x) for x in edge(h))
    u = max(-112.0, min(112.0, cu / 112 * sat))
    v = max(-112.0, min(112.0, cv / 112 * sat))
    return trunc(u), trunc(v)


def maths():
    for h in range(360):
        print("edge", h, "%08x" % edge_word(h))
    for u in range(-112, 113, 7):
        for v in range(-112, 113, 7):
            h = hue_of(u, v)
            hh = 0 if h == 555 else h
            print("hue", u, v, h, saturation(u, v, hh))
    for h in range(0, 360, 3):
        for sat in range(0, 113, 16):
            print("chroma", sat, h, *chroma(sat, h))


def hue_track(w):
    a = 0.0
    col = w - 1
    out = {}
    # The angle is in degrees, turned into radians with the short pi.
    while a < 360 and col >= 0:
        x = a * PI / 180
        u = trunc((math.sin(x) + 1) * 112 + 16) & 0xFF
        v = trunc((math.cos(x) + 1) * 112 + 16) & 0xFF
        out[col] = 0xB4 << 24 | u << 16 | v << 8 | 0xFF
        a += 360 / (w - 1)
        col -= 1
    for col in sorted(out):
        print(col, "%08x" % out[col])


def field(w, h, hue):
    cu, cv = (signed(x) for x in edge(hue))
    su, sv = cu / (w - 1), cv / (w - 1)
    luma = 235.0
    for r in range(h):
        u = v = 128.0
        row = []
        for c in range(w):
            row.append("%02x%02x" % ((trunc(u if c % 2 == 0 else v)) & 0xFF, trunc(luma) & 0xFF))
            u += su
            v += sv
        print(" ".join(row))
        luma -= 220 / h


def main():
    cmd = sys.argv[1]
    if cmd == "maths":
        maths()
    elif cmd == "huetrack":
        hue_track(int(sys.argv[2]))
    elif cmd == "field":
        field(int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]))
    elif cmd == "readcolors":
        data = open(sys.argv[2], "rb").read()
        print(len(data))
        for (w,) in struct.iter_unpack("<I", data[: len(data) // 4 * 4]):
            print("%08x" % w)
    elif cmd == "writecolors":
        with open(sys.argv[2], "wb") as f:
            for w in sys.argv[3:]:
                f.write(struct.pack("<I", int(w, 16)))
    elif cmd == "png":
        w, h, rgb = int(sys.argv[3]), int(sys.argv[4]), bytes.fromhex(sys.argv[5])
        raw = b"".join(b"\0" + rgb * w for _ in range(h))

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

        with open(sys.argv[2], "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n")
            f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)))
            f.write(chunk(b"IDAT", zlib.compress(raw)))
            f.write(chunk(b"IEND", b""))
    else:
        sys.exit("unknown command")


main()
