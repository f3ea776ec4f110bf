"""Prints a directory file's header words and entries as read with struct,
checking both word sums the way an independent reader would."""
import struct
import sys


def word_sum(data):
    total = 0
    whole = len(data) // 4 * 4
    for (w,) in struct.iter_unpack("<I", data[:whole]):
        total += w
    if len(data) - whole >= 2:
        total += struct.unpack_from("<H", data, whole)[0]
    return total & 0xFFFFFFFF


def main(path):
    data = open(path, "rb").read()
    words = struct.unpack_from("<32I", data, 0)
    magic = data[0:4].decode("ascii")
    count = words[4]
    print("magic", magic, "id", words[1], "w8", words[2], "hlen", words[3], "count", count, "flen", words[5])
    print("size", len(data), "header_sum_ok", word_sum(data[:128]) == 0,
          "entry_sum_ok", word_sum(data[128:]) == words[7])
    print("w32 %08x version %d reserved %d hdv %d %d %d" % (words[8], words[9], words[10], words[11], words[12],
                                                           words[13]))
    print("rest_zero", all(w == 0 for w in words[14:]))
    for i in range(count):
        low, cnt, blocks, flags, high, last = struct.unpack_from("<IHBBBB", data, 128 + 10 * i)
        print("entry", i, (high << 32) | low, cnt, blocks, "%02x" % flags, last)


if __name__ == "__main__":
    main(sys.argv[1])
