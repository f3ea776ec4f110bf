"""Named-list files as an outside reader and writer sees them.

  list_check.py read <file.lst>    one line per entry: hex of the UTF-16LE text units, space, selection word
  list_check.py name <file.ucn>    the display name of a name file, as hex of its UTF-16LE units
  list_check.py write <file.lst> <hex units>:<word> ...   writes entries in the stored form

The stored form is the logical byte stream of the entries (text units, a 0
unit, a u32 selection word, little-endian) as the C runtime's text mode keeps
it: LF stored as CR LF; a reader turns CR LF into LF and stops at 0x1A.
"""
import struct
import sys


def logical(stored):
    out = bytearray()
    i = 0
    while i < len(stored):
        b = stored[i]
        if b == 0x1A:
            break
        if b == 0x0D and i + 1 < len(stored) and stored[i + 1] == 0x0A:
            out.append(0x0A)
            i += 2
            continue
        out.append(b)
        i += 1
    return bytes(out)


def read_entries(data):
    pos = 0
    while pos + 2 <= len(data):
        units = []
        while pos + 2 <= len(data):
            (u,) = struct.unpack_from("<H", data, pos)
            pos += 2
            if u == 0:
                break
            units.append(u)
        else:
            return
        if pos + 4 > len(data):
            return
        (word,) = struct.unpack_from("<I", data, pos)
        pos += 4
        yield units, word


def main():
    command, path = sys.argv[1], sys.argv[2]
    if command == "read":
        with open(path, "rb") as f:
            for units, word in read_entries(logical(f.read())):
                print("".join("%04x" % u for u in units), word)
    elif command == "name":
        with open(path, "rb") as f:
            raw = f.read()
        assert raw[:2] == b"\xff\xfe", "no byte-order mark"
        text = raw[2:].decode("utf-16-le")
        assert text.endswith("\r\n"), "name line not ended by CR LF"
        print("".join("%04x" % u for u in struct.unpack("<%dH" % (len(raw) // 2 - 3), raw[2:-4])))
    elif command == "write":
        out = bytearray()
        for item in sys.argv[3:]:
            hexunits, word = item.split(":")
            for i in range(0, len(hexunits), 4):
                out += struct.pack("<H", int(hexunits[i:i + 4], 16))
            out += struct.pack("<HI", 0, int(word))
        with open(path, "wb") as f:
            f.write(bytes(out).replace(b"\n", b"\r\n"))
    else:
        sys.exit("unknown command " + command)


main()
