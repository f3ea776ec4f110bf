"""Prints the GOP header stored at a byte offset of a partition's sectors
file, one key=value per line, read with struct as the stored layout gives
it. For "GA" GOPs it also gives the level summary worked out from the stored
samples, and for every kind whether the bytes from the end of the data to
the end of its stored length are zero."""
import math
import struct
import sys


def level_code(peak):
    if peak == 0:
        return 31
    db = max(20 * math.log10(peak / 32767), -46)
    return int(math.floor(db * 31 / -46 + 0.5))


def main():
    path, offset, length = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    with open(path, "rb") as f:
        f.seek(offset)
        raw = f.read(length)
    raw += bytes(length - len(raw))
    magic = raw[:2].decode("latin-1")
    print("magic=" + magic)
    if magic == "GV":
        hl, fields, mode, data, stored, addr, zero, cut = struct.unpack_from("<HHHIIIIH", raw, 2)
        print(f"header={hl}\nfields={fields}\nmode={mode}\ndata={data}\nstored={stored}\naddress={addr}\ncut={cut}")
        print("tail_zero=%d" % (raw[hl + data:stored] == bytes(stored - hl - data)))
    elif magic == "GH":
        hl, gop, flags, data, stored, addr, rec, tc, scene = struct.unpack_from("<HHHIIIIiI", raw, 2)
        print(f"header={hl}\ngop={gop}\nflags={flags}\ndata={data}\nstored={stored}\naddress={addr}")
        print(f"record_time={rec}\ntime_code={tc}\nscene_frame={scene}")
        print("tail_zero=%d" % (raw[hl + data:stored] == bytes(stored - hl - data)))
    elif magic == "GA":
        hl, samples, data, capacity, flags, addr, levels = struct.unpack_from("<HIIIIII", raw, 2)
        fields = struct.unpack_from("<12H", raw, 28)
        print(f"header={hl}\nsamples={samples}\ndata={data}\ncapacity={capacity}\nflags={flags}")
        print(f"address={addr}\nlevels={levels}\nfields={','.join(map(str, fields))}")
        pcm = struct.unpack_from("<%dh" % (2 * samples), raw, hl)
        part = samples // 6
        word = 0
        for p in range(6):
            chunk = pcm[2 * p * part:2 * (p + 1) * part]
            peak = min(max((abs(v) for v in chunk), default=0), 32767)
            word = word * 32 + level_code(peak)
        print(f"levels_from_samples={word}")
        print("silent=%d" % (not any(pcm)))
    elif magic == "GP":
        hl, data, stored, addr, side = struct.unpack_from("<HIIII", raw, 2)
        print(f"header={hl}\ndata={data}\nstored={stored}\naddress={addr}\nside={side}")
        print("reserved_zero=%d" % (raw[20:32] == bytes(12)))


main()
