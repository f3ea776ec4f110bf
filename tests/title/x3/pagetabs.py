#!/usr/bin/python3
"""Prints the main-panel tab word of every page of a title document file.

  pagetabs.py FILE    one line: the pages' lastTab words in page order

The pages (with their boxes and characters) are walked with the record
reader of the title records; the file must end after the last page.
"""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'engine'))
import titlerecords  # noqa: E402


def main(path):
    data = open(path, 'rb').read()
    count = struct.unpack_from('<I', data, 492)[0]
    stream = titlerecords.Stream(data)
    stream.pos = 496
    tabs = []
    for _ in range(count):
        out = []
        titlerecords.dump_page(stream, out)
        tabs.append(next(line.split()[1] for line in out if line.startswith('page.lastTab ')))
    if stream.pos != len(data):
        raise SystemExit(f'{len(data) - stream.pos} bytes after the pages')
    print(' '.join(tabs))


if __name__ == '__main__':
    main(sys.argv[1])
