"""Independent reader, writer and derivation model of the colour-scheme files.

  write PATH W1 .. Wn   stores n signed words as a text-mode stream would
  read PATH             prints the words of the file, one line, decimal
  derive LOOK T1 P1 T2 P2 T3 P3   prints the three derived colours in hex
"""
import math
import struct
import sys

BASE = {1: (0x498F74FF, 0x7E7882FF, 0xEA4040FF), 2: (0x39A962FF, 0x40AC5DFF, 0xEA4040FF),
        3: (0xA27986FF, 0x8E748AFF, 0x41738AFF)}
OTHER = (0x637986FF, 0x76748AFF, 0xBE738AFF)


def derive(look, pairs):
    out = []
    for base, (turn, scale) in zip(BASE.get(look, OTHER), pairs):
        y, u8, v8, a = base >> 24, (base >> 16) & 255, (base >> 8) & 255, base & 255
        u, v = (u8 - 128) / 128.0, (v8 - 128) / 128.0
        r = math.sqrt(u * u + v * v)
        theta = math.acos(u / r)
        if v < 0:
            theta = -theta
        phi = turn * 3.14159265 / 180 + theta
        p = scale & 0xFFFFFFFF
        u2 = min(0.98, max(-0.98, math.cos(phi) * r * p / 100))
        v2 = min(0.98, max(-0.98, math.sin(phi) * r * p / 100))
        out.append(y << 24 | int(u2 * 128 + 128) << 16 | int(v2 * 128 + 128) << 8 | a)
    return out


def main():
    cmd = sys.argv[1]
    if cmd == "write":
        raw = b"".join(struct.pack("<i", int(w)) for w in sys.argv[3:])
        open(sys.argv[2], "wb").write(raw.replace(b"\n", b"\r\n"))
    elif cmd == "read":
        raw = open(sys.argv[2], "rb").read().replace(b"\r\n", b"\n")
        n = len(raw) // 4
        print(" ".join(str(w) for w in struct.unpack("<%di" % n, raw[:4 * n])))
    elif cmd == "derive":
        args = [int(a) for a in sys.argv[2:]]
        pairs = [(args[1], args[2]), (args[3], args[4]), (args[5], args[6])]
        print(" ".join("%08X" % c for c in derive(args[0], pairs)))


main()
