"""Writes the JPEG photos of the photo tests into a folder, each beside
Pillow's own decode of it (YCbCr samples, or grey ones, with no conversion
to RGB), and prints one line per photo: name width height components.
"padded" carries APP15 segments in front of its picture so that the file is
exactly 9,000,000 bytes and its picture lies in the part beyond the GOP."""
import io
import struct
import sys

from PIL import Image


def pattern(mode, w, h):
    im = Image.new("RGB", (w, h))
    im.putdata([((x * 255) // max(w - 1, 1), (y * 255) // max(h - 1, 1), (x * 7 + y * 13) % 256)
                for y in range(h) for x in range(w)])
    return im.convert(mode)


def encode(im, **options):
    out = io.BytesIO()
    im.save(out, "JPEG", **options)
    return out.getvalue()


def padded(jpeg, total):
    extra = total - len(jpeg)
    segments = []
    while extra > 0:
        take = min(65537, extra)
        if 0 < extra - take < 4:
            take -= 4
        segments.append(b"\xff\xef" + struct.pack(">H", take - 2) + bytes((i * 31) & 0xFF for i in range(take - 4)))
        extra -= take
    return jpeg[:2] + b"".join(segments) + jpeg[2:]


def main():
    folder = sys.argv[1]
    photos = {
        "color420": encode(pattern("RGB", 45, 29), quality=85, subsampling=2),
        "color444progressive": encode(pattern("RGB", 33, 17), quality=92, subsampling=0, progressive=True),
        "gray": encode(pattern("L", 40, 21), quality=80),
        "padded": padded(encode(pattern("RGB", 64, 48), quality=75), 9_000_000),
        "cmyk": encode(pattern("CMYK", 16, 16)),
    }
    for name, data in photos.items():
        with open(f"{folder}/{name}.jpg", "wb") as f:
            f.write(data)
        im = Image.open(io.BytesIO(data))
        if im.mode == "RGB":
            im.draft("YCbCr", im.size)
            assert im.mode == "YCbCr", im.mode
        raw = im.tobytes()
        with open(f"{folder}/{name}.raw", "wb") as f:
            f.write(raw)
        print(name, im.size[0], im.size[1], len(im.getbands()))


main()
