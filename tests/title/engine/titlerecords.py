#!/usr/bin/python3
"""Reads and writes the stored title records with struct, from their field tables.

  titlerecords.py dump KIND FILE           print "name value" lines of the record in FILE
  titlerecords.py write KIND VALUES FILE   write the record whose fields VALUES lists
  titlerecords.py titlefile FILE           print the head and page heads of a title document file
  titlerecords.py dumpfile FORMAT FILE     print the stored box or page in FILE
  titlerecords.py make JSON FILE           write the box or page that the JSON file describes

KIND is char (TitleChar, followed by its TitleCharExt when its extension slot
is set), box (TitleBox, followed by its TitleBoxExt likewise), document
(TitleDocument), settings (the editor's settings file) or marker (a title's
GUI-mode marker); titlefile dumps the head of a title document file (magic,
document record, current page, page count) and the magic, current box and box
count of each page that follows. Integers are decimal, doubles Python floats, byte fields
(names, texture settings, reserved areas) hex. dump fails when a reference
slot is not 0 or the extension slot disagrees with what follows.

FORMAT is box (TitleBoxFormat: magic, box record, cursor position, box
extension, character count, per character a magic, the record and its
extension) or page (TitlePageFormat: magic, page record, current-box position,
box count, the boxes). dumpfile prints the words as "magic", "cursor",
"count" (boxes) and "current", "count" (pages), record fields with the
prefixes "box." / "ext." / "char[i]." / "char[i].ext." and, inside a page,
"page." and "box[i]."; it fails on trailing or missing bytes.

The JSON of make is an object; fields left out are 0, strings given for byte
fields are zero-padded:
  box:  {"format": "box", "magic": M, "fields": {...}, "cursor": K,
         "ext": {...} or null, "chars": [{"magic": M, "fields": {...},
         "ext": {...} or null}, ...], "count": N (default: len(chars))}
  page: {"format": "page", "magic": M, "fields": {...}, "current": K,
         "boxes": [box, ...], "count": N (default: len(boxes))}
"""
import json
import struct
import sys

# (offset, kind, name): kind is a struct code, ('bytes', n), 'slot', 'ext',
# 'link' (12 bytes of slots), 'list' (16 bytes of slots) or a sub-table
# ('rec', table, count, stride).

BEVEL_LIGHT = [(0, 'B', 'intensity'), (4, 'd', 'x'), (12, 'd', 'y'), (20, 'd', 'z'),
               (28, 'd', 'w'), (36, 'd', 'length')]

SURFACE_FILL = [(0, 'I', 'fillType'), (4, 'I', 'color'), (8, ('bytes', 112), 'textureSettings'),
                (120, ('bytes', 64), 'textureFolder'), (184, ('bytes', 64), 'textureFile'),
                (248, 'I', 'mapping'), (252, 'i', 'textureScale'), (256, ('bytes', 36), 'reserved')]

FILL = ('rec', SURFACE_FILL, 1, 292)

TITLE_CHAR = [
    (0, 'link', 'link'), (12, 'H', 'code'), (16, 'I', 'legacyWord'),
    (20, ('bytes', 64), 'styleCategory'), (84, ('rec', BEVEL_LIGHT, 4, 44), 'bevelLights'),
    (260, 'I', 'uniqueId'), (264, ('bytes', 32), 'displayName'), (296, ('bytes', 128), 'fontName'),
    (424, 'i', 'borderWidth'), (428, 'i', 'bevelWidth'), (432, 'i', 'bevelSecond'),
    (436, 'i', 'distortionAmount'), (440, 'i', 'distortionSubdivision'), (444, 'i', 'distortionStyle'),
    (448, 'i', 'distortionScope'), (452, 'i', 'depth3D'), (456, 'i', 'direction3D'), (460, 'i', 'option3D'),
    (464, FILL, 'face'), (756, FILL, 'border'), (1048, FILL, 'side'),
    (1340, ('bytes', 64), 'overlayFolder'), (1404, ('bytes', 64), 'overlayFile'),
    (1468, 'i', 'overlayMode'), (1472, 'i', 'overlaySize'), (1476, 'i', 'maskSpacing'),
    (1480, 'B', 'italic'), (1481, 'B', 'softEdge'), (1484, 'ext', 'extension'),
    (1488, ('bytes', 32), 'reserved1'),
    (1520, 'i', 'size'), (1524, 'i', 'alignment'), (1528, 'i', 'lineSpacing'), (1532, 'i', 'tracking'),
    (1536, 'i', 'width'), (1540, 'i', 'widthSize'), (1544, ('bytes', 36), 'reserved2'),
    (1580, 'i', 'layoutX'), (1584, 'i', 'layoutAdvance'), (1588, 'slot', 'charImage'),
    (1592, 'slot', 'glyphMaps'), (1596, 'slot', 'ftLibrary'), (1600, 'slot', 'ftFace'),
    (1604, 'i', 'glyphAdvance'), (1608, 'i', 'glyphVerticalAdvance'), (1612, 'i', 'glyphBearingX'),
    (1616, 'i', 'glyphBearingY'), (1620, 'i', 'glyphWidth'), (1624, 'i', 'glyphHeight'),
    (1628, 'i', 'faceAscender'), (1632, 'i', 'faceLineHeight'), (1636, 'i', 'faceMaxAdvance'),
    (1640, 'i', 'lineIndex'), (1644, 'slot', 'shadowImage'), (1648, ('bytes', 32), 'reserved3'),
]

TITLE_CHAR_EXT = [
    (0, FILL, 'maskFill'), (292, 'I', 'effectFlags'), (296, 'I', 'textFlags'), (300, FILL, 'shadowFill'),
    (592, 'i', 'shadowDistance'), (596, 'i', 'shadowDirection'), (600, 'i', 'shadowBlur'),
    (604, 'i', 'borderMode'), (608, 'i', 'shadowImageX'), (612, 'i', 'shadowImageY'),
    (616, ('bytes', 68), 'reserved'),
]

TITLE_DOCUMENT = [
    (0x000, ('bytes', 12), 'reserved0'), (0x00C, 'list', 'pages'), (0x01C, 'd', 'scaleX'),
    (0x024, 'd', 'scaleY'), (0x02C, 'd', 'frameWidth'), (0x034, 'd', 'frameHeight'),
    (0x03C, 'i', 'offsetX'), (0x040, 'i', 'offsetY'), (0x044, 'd', 'pixelAspect'),
    (0x04C, 'd', 'widthFactor'), (0x054, 'list', 'textureCache'), (0x064, 'I', 'textureCacheBytes'),
    (0x068, 'i', 'displayedWidth'), (0x06C, 'i', 'displayedHeight'), (0x070, 'I', 'startupFlags'),
    (0x074, ('bytes', 368), 'reserved1'),
]

LINE_ENTRY = [(0, 'i', 'y'), (4, 'i', 'height'), (8, 'i', 'ascent'), (12, 'slot', 'firstChar'),
              (16, 'i', 'xOffset'), (20, 'I', 'reserved[0]'), (24, 'I', 'reserved[1]'),
              (28, 'I', 'reserved[2]'), (32, 'I', 'reserved[3]')]

TITLE_BOX = [
    (0x0000, 'link', 'link'), (0x000C, 'i', 'x'), (0x0010, 'i', 'y'), (0x0014, 'i', 'width'),
    (0x0018, 'i', 'height'), (0x001C, 'i', 'z'), (0x0020, 'h', 'marginLeft'), (0x0022, 'h', 'marginRight'),
    (0x0024, 'h', 'marginTop'), (0x0026, 'h', 'marginBottom'), (0x0028, 'slot', 'boxImage'),
    (0x002C, 'slot', 'backgroundTexture'), (0x0030, FILL, 'background'), (0x0154, FILL, 'shadowFill'),
    (0x0278, 'i', 'shadowDistance'), (0x027C, 'i', 'shadowDirection'), (0x0280, 'i', 'shadowBlur'),
    (0x0284, 'list', 'characters'), (0x0294, 'slot', 'cursor'), (0x0298, 'slot', 'firstVisible'),
    (0x029C, 'H', 'reserved29C'), (0x02A0, ('rec', LINE_ENTRY, 500, 36), 'lines'),
    (0x48F0, 'I', 'lineCount'), (0x48F4, 'i', 'textHeight'), (0x48F8, 'i', 'widestLine'),
    (0x48FC, 'i', 'verticalAlignment'), (0x4900, 'slot', 'backgroundImage'),
    (0x4904, FILL, 'reservedFill'), (0x4A28, 'i', 'reservedShadow[0]'), (0x4A2C, 'i', 'reservedShadow[1]'),
    (0x4A30, 'i', 'reservedShadow[2]'), (0x4A34, 'ext', 'extension'), (0x4A38, 'slot', 'maskImage'),
    (0x4A3C, 'slot', 'maskTexture'), (0x4A40, 'I', 'maskResetFlag'), (0x4A44, ('bytes', 76), 'reserved'),
]

TITLE_BOX_EXT = [
    (0x000, FILL, 'maskFill'), (0x124, 'I', 'flags'), (0x128, 'i', 'backgroundOffsetX'),
    (0x12C, 'i', 'backgroundOffsetY'), (0x130, ('bytes', 72), 'reserved'),
]

SETTINGS_FILE = [
    (0, 'I', 'magic'), (4, ('bytes', 28), 'styleName'), (32, ('bytes', 28), 'styleCategory'),
    (60, 'H', 'gridStep'), (62, 'H', 'visibleAreaLines'), (64, 'I', 'keepFont'),
    (68, ('bytes', 392), 'reserved'),
]

MARKER_FILE = [(0, 'I', 'guiMode')]

# kind: (record table, size, extension table, extension size)
KINDS = {
    'char': (TITLE_CHAR, 1680, TITLE_CHAR_EXT, 684),
    'box': (TITLE_BOX, 19088, TITLE_BOX_EXT, 376),
    'document': (TITLE_DOCUMENT, 484, None, 0),
    'settings': (SETTINGS_FILE, 460, None, 0),
    'marker': (MARKER_FILE, 4, None, 0),
}

PAGE_RECORD_SIZE = 432


class BadRecord(Exception):
    pass


def walk(table, prefix, base, visit):
    for offset, kind, name in table:
        if isinstance(kind, tuple) and kind[0] == 'rec':
            _, sub, count, stride = kind
            for i in range(count):
                label = f'{prefix}{name}[{i}].' if count > 1 else f'{prefix}{name}.'
                walk(sub, label, base + offset + i * stride, visit)
        else:
            visit(base + offset, kind, prefix + name)


def dump_record(data, table, prefix, out):
    ext = []

    def visit(offset, kind, name):
        if kind == 'link' or kind == 'list' or kind == 'slot':
            width = {'link': 12, 'list': 16, 'slot': 4}[kind]
            if any(data[offset:offset + width]):
                raise BadRecord(f'{name}: reference slot not 0')
        elif kind == 'ext':
            ext.append(struct.unpack_from('<I', data, offset)[0])
        elif isinstance(kind, tuple):
            out.append(f'{name} {data[offset:offset + kind[1]].hex()}')
        else:
            value = struct.unpack_from('<' + kind, data, offset)[0]
            out.append(f'{name} {value!r}')

    walk(table, prefix, 0, visit)
    return ext[0] if ext else None


def dump(kind, path):
    table, size, ext_table, ext_size = KINDS[kind]
    data = open(path, 'rb').read()
    if len(data) < size:
        raise BadRecord('short record')
    out = []
    ext = dump_record(data[:size], table, '', out)
    rest = data[size:]
    if ext_table is not None:
        if ext not in (0, 1):
            raise BadRecord(f'extension slot {ext}')
        if ext == 1:
            if len(rest) != ext_size:
                raise BadRecord('extension slot set without its record')
            dump_record(rest, ext_table, 'ext.', out)
            rest = b''
    if rest:
        raise BadRecord(f'{len(rest)} bytes after the record')
    print('\n'.join(out))


def dump_title_file(path):
    data = open(path, 'rb').read()
    if len(data) < 496:
        raise BadRecord('short title file')
    out = [f'magic {struct.unpack_from("<I", data, 0)[0]!r}']
    dump_record(data[4:488], TITLE_DOCUMENT, 'document.', out)
    current, count = struct.unpack_from('<II', data, 488)
    out += [f'currentPage {current}', f'pageCount {count}']
    offset = 496
    # Pages of boxes are not walked: only pages without boxes are followed.
    for i in range(count):
        if len(data) < offset + 4 + PAGE_RECORD_SIZE + 8:
            raise BadRecord(f'page {i} short')
        magic = struct.unpack_from('<I', data, offset)[0]
        current_box, boxes = struct.unpack_from('<II', data, offset + 4 + PAGE_RECORD_SIZE)
        out += [f'page[{i}].magic {magic}', f'page[{i}].currentBox {current_box}', f'page[{i}].boxCount {boxes}']
        if boxes:
            raise BadRecord(f'page {i} holds boxes')
        offset += 4 + PAGE_RECORD_SIZE + 8
    if offset != len(data):
        raise BadRecord(f'{len(data) - offset} bytes after the pages')
    print('\n'.join(out))


def pack_record(table, prefix, size, values):
    data = bytearray(size)

    def visit(offset, kind, name):
        if kind in ('link', 'list', 'slot'):
            return
        if kind == 'ext':
            has = any(k.startswith('ext.') for k in values)
            struct.pack_into('<I', data, offset, 1 if has else 0)
            return
        if name not in values:
            raise BadRecord(f'no value for {name}')
        text = values[name]
        if isinstance(kind, tuple):
            raw = bytes.fromhex(text)
            if len(raw) != kind[1]:
                raise BadRecord(f'{name}: {len(raw)} bytes')
            data[offset:offset + kind[1]] = raw
        elif kind == 'd':
            struct.pack_into('<d', data, offset, float(text))
        else:
            struct.pack_into('<' + kind, data, offset, int(text))

    walk(table, prefix, 0, visit)
    return bytes(data)


def write(kind, values_path, path):
    table, size, ext_table, ext_size = KINDS[kind]
    values = {}
    for line in open(values_path):
        line = line.rstrip('\n')
        if line:
            name, _, value = line.partition(' ')
            values[name] = value
    data = pack_record(table, '', size, values)
    if ext_table is not None and any(k.startswith('ext.') for k in values):
        data += pack_record(ext_table, 'ext.', ext_size, values)
    open(path, 'wb').write(data)


TITLE_PAGE = [(0x000, 'link', 'link'), (0x00C, 'list', 'boxes'), (0x01C, 'slot', 'currentBox'),
              (0x020, 'I', 'lastTab'), (0x024, ('bytes', 396), 'reserved')]


class Stream:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def take(self, n, what):
        if self.pos + n > len(self.data):
            raise BadRecord(f'short {what} at {self.pos}')
        chunk = self.data[self.pos:self.pos + n]
        self.pos += n
        return chunk

    def word(self, what):
        return struct.unpack('<I', self.take(4, what))[0]


def dump_box(stream, prefix, out):
    out.append(f'{prefix}magic {stream.word("box magic")}')
    lines = []
    ext = dump_record(stream.take(19088, 'box record'), TITLE_BOX, '', lines)
    out.extend(f'{prefix}box.{line}' for line in lines)
    out.append(f'{prefix}cursor {stream.word("cursor")}')
    if ext not in (0, 1):
        raise BadRecord(f'box extension slot {ext}')
    if ext:
        lines = []
        dump_record(stream.take(376, 'box extension'), TITLE_BOX_EXT, '', lines)
        out.extend(f'{prefix}ext.{line}' for line in lines)
    count = stream.word('character count')
    out.append(f'{prefix}count {count}')
    for i in range(count):
        out.append(f'{prefix}char[{i}].magic {stream.word("character magic")}')
        lines = []
        ext = dump_record(stream.take(1680, 'character'), TITLE_CHAR, '', lines)
        if ext not in (0, 1):
            raise BadRecord(f'character extension slot {ext}')
        if ext:
            dump_record(stream.take(684, 'character extension'), TITLE_CHAR_EXT, 'ext.', lines)
        out.extend(f'{prefix}char[{i}].{line}' for line in lines)


def dump_page(stream, out):
    out.append(f'magic {stream.word("page magic")}')
    lines = []
    dump_record(stream.take(432, 'page record'), TITLE_PAGE, '', lines)
    out.extend(f'page.{line}' for line in lines)
    out.append(f'current {stream.word("current box")}')
    count = stream.word('box count')
    out.append(f'count {count}')
    for i in range(count):
        dump_box(stream, f'box[{i}].', out)


def dump_whole_title(path):
    """The head of a title document file, then every page in TitlePageFormat,
    its lines prefixed "page[i].", ending exactly at the end of the file."""
    stream = Stream(open(path, 'rb').read())
    out = [f'magic {stream.word("magic")}']
    dump_record(stream.take(484, 'document record'), TITLE_DOCUMENT, 'document.', out)
    out.append(f'currentPage {stream.word("current page")}')
    count = stream.word('page count')
    out.append(f'pageCount {count}')
    for i in range(count):
        lines = []
        dump_page(stream, lines)
        out.extend(f'page[{i}].{line}' for line in lines)
    if stream.pos != len(stream.data):
        raise BadRecord(f'{len(stream.data) - stream.pos} bytes after the pages')
    print('\n'.join(out))


def dump_file(fmt, path):
    stream = Stream(open(path, 'rb').read())
    out = []
    if fmt == 'box':
        dump_box(stream, '', out)
    elif fmt == 'page':
        dump_page(stream, out)
    else:
        raise BadRecord(f'no format {fmt}')
    if stream.pos != len(stream.data):
        raise BadRecord(f'{len(stream.data) - stream.pos} bytes after the {fmt}')
    print('\n'.join(out))


def pack_fields(table, size, fields, ext_set):
    """The record of table with the given fields, every other byte 0."""
    data = bytearray(size)
    names = set()

    def visit(offset, kind, name):
        names.add(name)
        if kind == 'ext':
            struct.pack_into('<I', data, offset, 1 if ext_set else 0)
            return
        if kind in ('link', 'list', 'slot') or name not in fields:
            return
        value = fields[name]
        if isinstance(kind, tuple):
            raw = value.encode('latin-1') if isinstance(value, str) else bytes(value)
            if len(raw) > kind[1]:
                raise BadRecord(f'{name}: {len(raw)} bytes')
            data[offset:offset + len(raw)] = raw
        else:
            struct.pack_into('<' + kind, data, offset, value)

    walk(table, '', 0, visit)
    unknown = set(fields) - names
    if unknown:
        raise BadRecord(f'no fields {sorted(unknown)}')
    return bytes(data)


def make_box(desc):
    ext = desc.get('ext')
    data = struct.pack('<I', desc['magic'])
    data += pack_fields(TITLE_BOX, 19088, desc.get('fields', {}), ext is not None)
    data += struct.pack('<I', desc.get('cursor', 0))
    if ext is not None:
        data += pack_fields(TITLE_BOX_EXT, 376, ext, False)
    chars = desc.get('chars', [])
    data += struct.pack('<I', desc.get('count', len(chars)))
    for ch in chars:
        ch_ext = ch.get('ext')
        data += struct.pack('<I', ch.get('magic', 0x9E700204))
        data += pack_fields(TITLE_CHAR, 1680, ch.get('fields', {}), ch_ext is not None)
        if ch_ext is not None:
            data += pack_fields(TITLE_CHAR_EXT, 684, ch_ext, False)
    return data


def make(json_path, path):
    desc = json.load(open(json_path))
    if desc['format'] == 'box':
        data = make_box(desc)
    elif desc['format'] == 'page':
        boxes = desc.get('boxes', [])
        data = struct.pack('<I', desc['magic'])
        data += pack_fields(TITLE_PAGE, 432, desc.get('fields', {}), False)
        data += struct.pack('<II', desc.get('current', 0), desc.get('count', len(boxes)))
        data += b''.join(make_box(box) for box in boxes)
    else:
        raise BadRecord(f'no format {desc["format"]}')
    open(path, 'wb').write(data)


def main(argv):
    try:
        if len(argv) == 4 and argv[1] == 'dump':
            dump(argv[2], argv[3])
        elif len(argv) == 3 and argv[1] == 'titlefile':
            dump_title_file(argv[2])
        elif len(argv) == 3 and argv[1] == 'title':
            dump_whole_title(argv[2])
        elif len(argv) == 4 and argv[1] == 'dumpfile':
            dump_file(argv[2], argv[3])
        elif len(argv) == 4 and argv[1] == 'make':
            make(argv[2], argv[3])
        elif len(argv) == 5 and argv[1] == 'write':
            write(argv[2], argv[3], argv[4])
        else:
            print(__doc__, file=sys.stderr)
            return 2
    except BadRecord as e:
        print(f'bad record: {e}', file=sys.stderr)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
