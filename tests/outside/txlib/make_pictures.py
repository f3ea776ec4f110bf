"""Fixtures of the texture library tests, written into the folder given.

  imagepool/...           a small library tree (see txlib.h for its layout)
  decode/<name>           pictures of each kind the decoder takes, each with
  decode/<name>.expect    Pillow's own decode of it, converted to what the
                          library must give: for one-channel pictures the grey
                          bytes (type 3), else native YUVA words (bytes A V U Y)
                          by BT.601 at video levels, rounded to nearest
  decode/<name>.bad       pictures the decoder must refuse
  decode/stray_bytes.jpg  a JPEG libjpeg only warns about, with its .expect
"""
import io
import os
import shutil
import struct
import subprocess
import sys
import zlib

from PIL import Image

root = sys.argv[1]


def put(path, image, **save):
    full = os.path.join(root, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    image.save(full, **save)


def flat(mode, size, colour):
    return Image.new(mode, size, colour)


def pattern(w, h):
    img = Image.new("RGB", (w, h))
    img.putdata([((x * 255) // (w - 1), (y * 255) // (h - 1), ((x + y) * 37) % 256) for y in range(h) for x in range(w)])
    return img


# The library tree.
lib = "imagepool"
put(f"{lib}/color/vexlin3ip/paper/paper_08.png", flat("RGB", (64, 36), (200, 180, 120)))
put(f"{lib}/color/vexlin3ip/paper/paper_01.jpg", flat("RGB", (40, 40), (90, 120, 200)), quality=95)
put(f"{lib}/color/vexlin3ip/concrete/concrete_03.png", flat("RGB", (300, 100), (128, 128, 128)))
put(f"{lib}/color/vexlin3ip/logo.png", flat("RGBA", (16, 16), (255, 0, 0, 255)))
put(f"{lib}/color/studio/wood/oak.png", flat("RGB", (8, 8), (120, 80, 40)))
put(f"{lib}/color/studio/zinc/sheet.jpg", flat("RGB", (1000, 600), (30, 160, 90)), quality=95)
put(f"{lib}/alpha/vexlin3ip/masks/mask_01.png", flat("L", (32, 32), 255))
put(f"{lib}/alpha/vexlin3ip/masks/leaf_corner.png", flat("L", (20, 20), 128))
put(f"{lib}/alpha/vexlin3ip/geometric/circle_01.png", flat("L", (10, 10), 64))
# A texture whose thumbnail halves it exactly, with Pillow's own 2 x 2 box
# average of it as 0xRRGGBBAA words.
halves = pattern(256, 144).convert("RGBA")
put(f"{lib}/color/studio/zz_thumbs/halves.png", halves)
with open(os.path.join(root, "halves.expect"), "wb") as f:
    f.write(b"".join(struct.pack("<I", (r << 24) | (g << 16) | (b << 8) | a) for r, g, b, a in halves.reduce(2).getdata()))
os.makedirs(os.path.join(root, f"{lib}/color/vexlin3ip/paper/.hidden"), exist_ok=True)
with open(os.path.join(root, f"{lib}/color/vexlin3ip/paper/notes.txt"), "w") as f:
    f.write("not a picture")


def yuva(r, g, b, a):
    def rnd(v):
        return int(v + 0.5) if v >= 0 else -int(-v + 0.5)
    y = rnd(16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255)
    u = rnd(128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255)
    v = rnd(128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255)
    return struct.pack("<I", (y << 24) | (u << 16) | (v << 8) | a)


def expect(name, image):
    """The library's answer for a picture Pillow has decoded."""
    out = os.path.join(root, "decode", name + ".expect")
    if image.mode == "L":
        data = image.tobytes()
    else:
        data = b"".join(yuva(*p) for p in image.convert("RGBA").getdata())
    with open(out, "wb") as f:
        f.write(struct.pack("<iii", image.width, image.height, 1 if image.mode == "L" else 4) + data)


def decode_case(name, image, **save):
    put(f"decode/{name}", image, **save)
    with Image.open(os.path.join(root, "decode", name)) as back:
        back.load()
        one_channel = back.mode in ("L", "I;16", "I") and "transparency" not in back.info
        if back.mode in ("I;16", "I"):
            # 16-bit grey is taken to 8 bits by dropping the low byte.
            back = Image.frombytes("L", back.size, bytes(v >> 8 for v in back.getdata()))
        expect(name, back.convert("L") if one_channel else back.convert("RGBA"))


img = pattern(23, 17)
decode_case("rgb.png", img)
rgba = img.convert("RGBA")
rgba.putalpha(Image.linear_gradient("L").resize((23, 17)))
decode_case("rgba.png", rgba)
decode_case("gray.png", img.convert("L"))
decode_case("graya.png", rgba.convert("LA"))
decode_case("palette.png", img.convert("P", palette=Image.Palette.ADAPTIVE, colors=16))
pal = img.convert("P", palette=Image.Palette.ADAPTIVE, colors=16)
decode_case("palette_trns.png", pal, transparency=3)
gray16 = Image.frombytes("I;16", (5, 3), struct.pack("<15H", *[i * 4369 for i in range(15)]))
decode_case("gray16.png", gray16)
# Pillow writes no interlaced PNG; ImageMagick does, when it is there.
if shutil.which("convert"):
    subprocess.run(["convert", os.path.join(root, "decode/rgb.png"), "-interlace", "PNG",
                    "PNG24:" + os.path.join(root, "decode/interlaced.png")], check=True)
    with Image.open(os.path.join(root, "decode/interlaced.png")) as back:
        back.load()
        expect("interlaced.png", back.convert("RGBA"))
decode_case("rgb.jpg", img, quality=90)
decode_case("gray.jpg", img.convert("L"), quality=90)


def bad(name, data):
    with open(os.path.join(root, "decode", name), "wb") as f:
        f.write(data)


whole_png = open(os.path.join(root, "decode/rgb.png"), "rb").read()
whole_jpg = open(os.path.join(root, "decode/rgb.jpg"), "rb").read()
# Three stray bytes before the start-of-scan marker: libjpeg warns and
# decodes on, as Pillow and ffmpeg do.
scan = whole_jpg.find(b"\xff\xda")
with open(os.path.join(root, "decode/stray_bytes.jpg"), "wb") as f:
    f.write(whole_jpg[:scan] + b"\x12\x34\x56" + whole_jpg[scan:])
with Image.open(os.path.join(root, "decode/stray_bytes.jpg")) as back:
    back.load()
    expect("stray_bytes.jpg", back.convert("RGBA"))
bad("truncated.png.bad", whole_png[: len(whole_png) // 2])
bad("truncated.jpg.bad", whole_jpg[: len(whole_jpg) * 2 // 3])
# Damaged image data behind an intact header (its checksum no longer holds).
damaged = bytearray(whole_png)
idat = damaged.find(b"IDAT")
for i in range(idat + 8, idat + 24):
    damaged[i] ^= 0x5A
bad("damaged.png.bad", bytes(damaged))
bad("header_only.jpg.bad", whole_jpg[:20])
bad("not_a_picture.bad", b"GIF89a" + bytes(100))
buf = io.BytesIO()
Image.new("L", (9000, 1), 0).save(buf, format="PNG")
bad("too_wide.png.bad", buf.getvalue())
cmyk = io.BytesIO()
Image.new("CMYK", (8, 8), (0, 50, 100, 0)).save(cmyk, format="JPEG")
bad("cmyk.jpg.bad", cmyk.getvalue())


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


# A header that claims far more pixels than its few bytes of data can hold.
bad("claims_huge.png.bad", b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 8000, 4000, 8, 0, 0, 0, 0))
    + chunk(b"IDAT", zlib.compress(bytes(64))) + chunk(b"IEND", b""))
