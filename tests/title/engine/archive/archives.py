#!/usr/bin/python3
"""Reads and writes box, page and all-pages archives with struct.

  archives.py dump FILE        print the archive in FILE as "name value" lines
  archives.py make JSON FILE   write the archive that the JSON file describes

An archive is a u32 magic, the 484-byte TitleDocument and then one box
(TitleBoxFormat), one page (TitlePageFormat) or a u32 page count and the
pages. dump prints "archive.magic", the document's fields as "doc.<field>" and then
the content: the words and fields titlerecords.py prints for a box or page,
for all pages "pages" and every page's lines under "page[i].". The kind is
told by the magic. dump fails on a magic of no kind and on trailing or
missing bytes.

The JSON of make: {"kind": "box" | "page" | "pages", "magic": M,
"document": {...fields}, "box": box, "page": page, "pages": [page, ...],
"count": N (default: len(pages))}, boxes and pages described as for
titlerecords.py make.
"""
import json
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
import titlerecords as tr  # noqa: E402

KINDS = {0x9E700602: 'box', 0x9E700601: 'box', 0x9E700502: 'page', 0x9E700501: 'page',
         0x9E700702: 'pages', 0x9E700701: 'pages'}


def dump(path):
    stream = tr.Stream(open(path, 'rb').read())
    magic = stream.word('archive magic')
    if magic not in KINDS:
        raise tr.BadRecord(f'archive magic {magic:#x}')
    out = [f'archive.magic {magic}']
    lines = []
    tr.dump_record(stream.take(484, 'document'), tr.TITLE_DOCUMENT, '', lines)
    out.extend(f'doc.{line}' for line in lines)
    kind = KINDS[magic]
    if kind == 'box':
        tr.dump_box(stream, '', out)
    elif kind == 'page':
        tr.dump_page(stream, out)
    else:
        count = stream.word('page count')
        out.append(f'pages {count}')
        for i in range(count):
            lines = []
            tr.dump_page(stream, lines)
            out.extend(f'page[{i}].{line}' for line in lines)
    if stream.pos != len(stream.data):
        raise tr.BadRecord(f'{len(stream.data) - stream.pos} bytes after the archive')
    print('\n'.join(out))


def make_page(desc):
    boxes = desc.get('boxes', [])
    data = struct.pack('<I', desc.get('magic', 0x9E700303))
    data += tr.pack_fields(tr.TITLE_PAGE, 432, desc.get('fields', {}), False)
    data += struct.pack('<II', desc.get('current', 0), desc.get('count', len(boxes)))
    return data + b''.join(tr.make_box(box) for box in boxes)


def make(json_path, path):
    desc = json.load(open(json_path))
    data = struct.pack('<I', desc['magic'])
    data += tr.pack_fields(tr.TITLE_DOCUMENT, 484, desc.get('document', {}), False)
    kind = desc['kind']
    if kind == 'box':
        data += tr.make_box(desc['box'])
    elif kind == 'page':
        data += make_page(desc['page'])
    elif kind == 'pages':
        pages = desc.get('pages', [])
        data += struct.pack('<I', desc.get('count', len(pages)))
        data += b''.join(make_page(page) for page in pages)
    else:
        raise tr.BadRecord(f'no kind {kind}')
    open(path, 'wb').write(data)


def main(argv):
    try:
        if len(argv) == 3 and argv[1] == 'dump':
            dump(argv[2])
        elif len(argv) == 4 and argv[1] == 'make':
            make(argv[2], argv[3])
        else:
            print(__doc__, file=sys.stderr)
            return 2
    except tr.BadRecord as e:
        print(f'bad archive: {e}', file=sys.stderr)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
