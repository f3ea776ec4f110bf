#!/usr/bin/python3
"""Reads the three files of a style with struct, from the record tables of titlerecords.py.

  stylefiles.py style FILE   print "magic N" and the "name value" lines of a .stl style file
  stylefiles.py pic FILE     print the size of a .pic preview, the box around its pixels
                             that are not mid grey and the pixel at the centre of that box
  stylefiles.py uci FILE     print the line of a .uci name file without its CR LF

A style file is the u32 magic 0x9E700204 (the character alone, its extension
slot 0) or 0x9E700205 (the character, its extension slot 1, then its
extension) and nothing after it. A preview is u16 width, u16 height and
width x height u32 YUVA words, little-endian. A name file is UTF-16 LE text
after its byte-order mark, one line ended by CR LF, no terminating zero.
"""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
from titlerecords import BadRecord, TITLE_CHAR, TITLE_CHAR_EXT, dump_record  # noqa: E402

CHAR_MAGIC = 0x9E700204
CHAR_EXT_MAGIC = 0x9E700205
CHAR_SIZE = 1680
EXT_SIZE = 684
PREVIEW_GREY = 0x808080FF


def dump_style(path):
    data = open(path, 'rb').read()
    if len(data) < 4:
        raise BadRecord('no magic')
    magic = struct.unpack_from('<I', data, 0)[0]
    expected = {CHAR_MAGIC: 4 + CHAR_SIZE, CHAR_EXT_MAGIC: 4 + CHAR_SIZE + EXT_SIZE}
    if magic not in expected:
        raise BadRecord(f'magic {magic:#x}')
    if len(data) != expected[magic]:
        raise BadRecord(f'{len(data)} bytes for magic {magic:#x}')
    out = [f'magic {magic}']
    ext = dump_record(data[4:4 + CHAR_SIZE], TITLE_CHAR, '', out)
    if ext != (1 if magic == CHAR_EXT_MAGIC else 0):
        raise BadRecord(f'extension slot {ext} with magic {magic:#x}')
    if magic == CHAR_EXT_MAGIC:
        dump_record(data[4 + CHAR_SIZE:], TITLE_CHAR_EXT, 'ext.', out)
    print('\n'.join(out))


def dump_pic(path):
    data = open(path, 'rb').read()
    if len(data) < 4:
        raise BadRecord('no size')
    width, height = struct.unpack_from('<HH', data, 0)
    if len(data) != 4 + 4 * width * height:
        raise BadRecord(f'{len(data)} bytes for {width} x {height}')
    pixels = struct.unpack_from(f'<{width * height}I', data, 4)
    picture = [(i % width, i // width) for i, p in enumerate(pixels) if p != PREVIEW_GREY]
    print(f'width {width}')
    print(f'height {height}')
    if not picture:
        print('picture none')
        return
    xs = [x for x, _ in picture]
    ys = [y for _, y in picture]
    print(f'picture {min(xs)} {min(ys)} {max(xs) - min(xs) + 1} {max(ys) - min(ys) + 1}')
    centre = pixels[(min(ys) + max(ys)) // 2 * width + (min(xs) + max(xs)) // 2]
    print(f'centre {centre:#010x}')


def dump_uci(path):
    data = open(path, 'rb').read()
    if data[:2] != b'\xff\xfe' or len(data) % 2:
        raise BadRecord('no UTF-16 LE byte-order mark')
    text = data[2:].decode('utf-16-le')
    if not text.endswith('\r\n') or '\x00' in text or '\r\n' in text[:-2]:
        raise BadRecord(f'line {text!r}')
    print(text[:-2])


def main(argv):
    commands = {'style': dump_style, 'pic': dump_pic, 'uci': dump_uci}
    if len(argv) != 3 or argv[1] not in commands:
        print(__doc__, file=sys.stderr)
        return 2
    try:
        commands[argv[1]](argv[2])
    except BadRecord as e:
        print(f'bad file: {e}', file=sys.stderr)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
