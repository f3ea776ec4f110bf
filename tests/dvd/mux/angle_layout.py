"""Independent reader of an angle-block title set: checks that the VOB keeps
the interleaved units in angle order, that the NAV packs link the units the
way a player jumps between them, that the IFO's cells and cell addresses name
the same units, and that each angle's LPCM packs carry that angle's share of
the interleaved PCM input, sample for sample.

usage: angle_layout.py VOB IFO ANGLES GOP FRAME_TICKS [PCM UNIT_BYTES]
Prints one line per failed check; exits 1 when any failed.
"""
import struct
import sys

SECTOR = 2048


def be32(b, at):
    return struct.unpack_from(">I", b, at)[0]


def be16(b, at):
    return struct.unpack_from(">H", b, at)[0]


def scr_base(pack):
    b = pack[4:10]
    return (((b[0] >> 3) & 7) << 30 | (b[0] & 3) << 28 | b[1] << 20 | (b[2] >> 3) << 15 |
            (b[2] & 3) << 13 | b[3] << 5 | b[4] >> 3)


def main():
    vob_path, ifo_path = sys.argv[1], sys.argv[2]
    angles, gop, ticks = int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
    pcm = open(sys.argv[6], "rb").read() if len(sys.argv) > 7 else None
    unit_bytes = int(sys.argv[7]) if pcm else 0
    vob = open(vob_path, "rb").read()
    ifo = open(ifo_path, "rb").read()
    failures = []

    def check(ok, text):
        if not ok:
            failures.append(text)

    total = len(vob) // SECTOR
    navs, lpcm = [], [bytearray() for _ in range(angles)]
    for sector in range(total):
        pack = vob[sector * SECTOR:(sector + 1) * SECTOR]
        if pack[14:18] == b"\x00\x00\x01\xbb":
            navs.append(sector)
            continue
        if pack[14:18] == b"\x00\x00\x01\xbd" and navs:
            start = 23 + pack[22]
            if pack[start] & 0xF8 == 0xA0:
                vob_id = be16(vob, navs[-1] * SECTOR + 1055)
                lpcm[vob_id - 1] += pack[start + 7:SECTOR]

    v = len(navs)
    check(v > 0 and v % (2 * angles) == 0, "VOBU count %d is no whole number of rounds" % v)
    at = lambda i: navs[i] if i < v else total
    for i in range(v):
        nav = vob[navs[i] * SECTOR:(navs[i] + 1) * SECTOR]
        angle = i % (2 * angles) // 2
        position = i // (2 * angles) * 2 * gop + i % 2 * gop
        check(be16(nav, 1055) == angle + 1, "VOBU %d: VOB id %d, not %d" % (i, be16(nav, 1055), angle + 1))
        check(scr_base(nav) == position * ticks, "VOBU %d: SCR %d" % (i, scr_base(nav)))
        check(be32(nav, 57) == 20733 + position * ticks, "VOBU %d: start time" % i)
        # Non-seamless angle jumps: forward to every angle's unit of the next
        # round; none from the last round.
        next_round = i - i % (2 * angles) + 2 * angles
        for j in range(9):
            word = be32(nav, 105 + 4 * j)
            expect = navs[next_round + 2 * j] - navs[i] if j < angles and next_round < v else 0
            check(word == expect, "VOBU %d: angle word %d is %08x, not %08x" % (i, j, word, expect))
        # Interleaved unit: category, end of the unit, next unit of the angle.
        check(be16(nav, 1063) == (0x6000 if i % 2 == 0 else 0x5000), "VOBU %d: unit category" % i)
        unit = i - i % 2
        check(be32(nav, 1065) == at(unit + 2) - navs[i] - 1, "VOBU %d: unit end" % i)
        nxt = 2 * ((i // (2 * angles) + 1) * angles + angle)
        if nxt < v:
            check(be32(nav, 1069) == navs[nxt] - navs[i], "VOBU %d: next unit start" % i)
            check(be16(nav, 1073) == (at(nxt + 2) - navs[nxt]) & 0xFFFF, "VOBU %d: next unit size" % i)
        else:
            check(be32(nav, 1069) == 0xFFFFFFFF and be16(nav, 1073) == 0xFFFF, "VOBU %d: last unit" % i)
        # Search: the next and previous VOBU of the same angle.
        local = [k for k in range(v) if k % (2 * angles) // 2 == angle]
        me = local.index(i)
        nxt_word, prev_word = be32(nav, 1265 + 4 * 20), be32(nav, 1265 + 4 * 21)
        if me + 1 < len(local):
            check(nxt_word == 0x80000000 | (navs[local[me + 1]] - navs[i]), "VOBU %d: next VOBU" % i)
        else:
            check(nxt_word == 0x3FFFFFFF, "VOBU %d: no next VOBU" % i)
        if me > 0:
            check(prev_word == 0x80000000 | (navs[i] - navs[local[me - 1]]), "VOBU %d: previous VOBU" % i)
        else:
            check(prev_word == 0x3FFFFFFF, "VOBU %d: no previous VOBU" % i)

    # IFO: the program chain's cells and the cell address table.
    check(ifo[:12] == b"DVDVIDEO-VTS", "no VTS IFO")
    pgcit = be32(ifo, 0xCC) * SECTOR
    pgc = pgcit + be32(ifo, pgcit + 12)
    check(ifo[pgc + 2] == 1 and ifo[pgc + 3] == angles, "PGC: programs and cells")
    cells = pgc + be16(ifo, pgc + 0xE8)
    # The cells last as long as every picture of an angle.
    pictures = v // angles * gop
    frame_rate = 25 if ticks == 3600 else 30
    seconds = pictures * 100 // (2500 if frame_rate == 25 else 2997)
    bcd = lambda n: n // 10 << 4 | n % 10
    time = bytes([bcd(seconds // 3600), bcd(seconds % 3600 // 60), bcd(seconds % 60),
                  (0x40 if frame_rate == 25 else 0xC0) | bcd(pictures % frame_rate)])
    got = ifo[pgc + 4:pgc + 8]
    check(got == time, "PGC: playback time %s for %d pictures" % (got.hex(), pictures))
    for k in range(1, angles + 1):
        c = cells + 24 * (k - 1)
        category = 0x56 if k == 1 else 0xD6 if k == angles else 0x96
        check(ifo[c] == category, "cell %d: category %02x" % (k, ifo[c]))
        check(be32(ifo, c + 8) == navs[2 * (k - 1)], "cell %d: first VOBU" % k)
        check(be32(ifo, c + 12) == at(2 * k) - 1, "cell %d: first unit end" % k)
        check(ifo[c + 4:c + 8] == time, "cell %d: playback time" % k)
        w = (pictures - 1) // gop
        w = w % 2 + w // 2 * 2 * angles + 2 * (k - 1)
        check(be32(ifo, c + 16) == navs[w], "cell %d: last unit start" % k)
        check(be32(ifo, c + 20) == at(w - w % 2 + 2) - 1, "cell %d: last sector" % k)
    cadt = be32(ifo, 0xE0) * SECTOR
    check(be16(ifo, cadt) == angles, "C_ADT: VOB ids")
    check(be32(ifo, cadt + 4) == 12 * (v // 2) + 7, "C_ADT: end address")
    entry = cadt + 8
    for k in range(1, angles + 1):
        for first in range(2 * (k - 1), v, 2 * angles):
            got = (be16(ifo, entry), ifo[entry + 2], be32(ifo, entry + 4), be32(ifo, entry + 8))
            check(got == (k, 1, navs[first], at(first + 2) - 1), "C_ADT entry %s for angle %d" % (got, k))
            entry += 12
    admap = be32(ifo, 0xE4) * SECTOR
    check([be32(ifo, admap + 4 + 4 * i) for i in range(v)] == navs, "VOBU address map")

    # Angle k's share of the PCM: its unit of every round, in turn.
    for k in range(angles if pcm else 0):
        share = bytearray()
        for r in range(len(pcm) // (unit_bytes * angles)):
            share += pcm[(r * angles + k) * unit_bytes:(r * angles + k + 1) * unit_bytes]
        n = min(len(share), len(lpcm[k])) // 4 * 4
        check(n >= len(share) * 0.8, "angle %d: %d of %d PCM bytes placed" % (k + 1, n, len(share)))
        # LPCM holds the same samples big-endian.
        swapped = bytearray(n)
        swapped[0::2], swapped[1::2] = share[1:n:2], share[0:n:2]
        if bytes(swapped) != bytes(lpcm[k][:n]):
            first = next(b for b in range(n) if swapped[b] != lpcm[k][b])
            check(False, "angle %d: LPCM differs from its PCM share at byte %d" % (k + 1, first))
        check(not any(lpcm[k][n:]), "angle %d: samples past the end of its PCM" % (k + 1))

    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
