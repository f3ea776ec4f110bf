"""Builds the resource library's test installation below a QNHOME folder.

String tables and image pools are compiled from .rc files by windres; bitmaps
are written by Pillow and ImageMagick, PNGs by Pillow. The language list and
the bitmap fonts, which no outside tool writes, are written here with struct.
Next to every picture goes its expected decode (Pillow reading the same file),
as u32 width, u32 height and 0xRRGGBBAA words, little-endian.

usage: make_res_fixtures.py QNHOME WINDRES
"""
import os
import struct
import subprocess
import sys

from PIL import Image

home, windres = sys.argv[1], sys.argv[2]
for sub in ("locale", "images", "font", "temp/locale", "device/locale", "expected", "work"):
    os.makedirs(os.path.join(home, sub), exist_ok=True)
work = os.path.join(home, "work")

KEY = (0x88, 0xB7, 0x66)
BUILTIN = [0x55A4A2FF, 0x88B766FF, 0x404040FF, 0x8F8F8FFF, 0xCCCCCCFF, 0x610000FF,
           0x005700FF, 0x000060FF, 0x101010FF, 0x707070FF, 0xADADADFF, 0xEBEBEBFF,
           0xBFBB99FF, 0xD45050FF, 0x50D450FF, 0x8484BFFF]


def rc_text(s):
    """A wide .rc string literal; every UTF-16 unit beyond ASCII as a \\x escape."""
    out = []
    units = struct.unpack("<%dH" % (len(s.encode("utf-16-le")) // 2), s.encode("utf-16-le"))
    for u in units:
        if u == ord('"'):
            out.append('""')
        elif 32 <= u < 127:
            out.append(chr(u))
        else:
            out.append("\\x%04x" % u)
    return 'L"' + "".join(out) + '"'


def compile_rc(text, out):
    rc = os.path.join(work, os.path.basename(out) + ".rc")
    with open(rc, "w") as f:
        f.write(text)
    subprocess.run([windres, "--preprocessor=cat", "-O", "res", "-i", rc, "-o", out],
                   check=True, cwd=work)


def version_block(major, minor):
    return ("1 VERSIONINFO\nFILEVERSION %d,%d,0,0\nPRODUCTVERSION 1,0,0,0\nBEGIN\n"
            " BLOCK \"StringFileInfo\"\n BEGIN\n  BLOCK \"040904b0\"\n  BEGIN\n"
            "   VALUE \"FileVersion\", \"%d.%d\"\n  END\n END\nEND\n") % (major, minor, major, minor)


def string_table(path, strings, version=None):
    body = "STRINGTABLE\nBEGIN\n"
    for sid, text in sorted(strings.items()):
        body += "  %d %s\n" % (sid, rc_text(text))
    body += "END\n"
    if version:
        body += version_block(*version)
    compile_rc(body, path)


ENGLISH = {0: "Zero", 1: "OK", 15: "Fifteen", 16: "Sixteen", 17: "Seventeen",
           40: "Caf\u00e9 \u20ac \U0001F600 \"quoted\""}
GERMAN = {0: "Null", 1: "Gut", 16: "Sechzehn", 40: "Gr\u00fc\u00dfe \u00c4\u00d6\u00dc"}
locale = os.path.join(home, "locale")
string_table(os.path.join(locale, "english_editor_txt.res"), ENGLISH, (3, 7))
string_table(os.path.join(locale, "german_editor_txt.res"), GERMAN, (2, 5))
# A table that only German has: without its English file it must not load.
string_table(os.path.join(locale, "german_orphan_txt.res"), {1: "Waise"})
string_table(os.path.join(home, "temp/locale/english_tempo_txt.res"), {2: "from temp"})
string_table(os.path.join(home, "device/locale/english_remote_txt.res"), {3: "from device"})
compile_rc(version_block(1, 2), os.path.join(locale, "english_nostrings_txt.res"))


# --- pictures ---------------------------------------------------------------

def words_of(im):
    """Pillow's decode as 0xRRGGBBAA words, key colour rule applied to bitmaps."""
    return [(r << 24) | (g << 16) | (b << 8) | a for r, g, b, a in im.convert("RGBA").getdata()]


def keyed_bitmap_words(path):
    im = Image.open(path)
    out = []
    for r, g, b in im.convert("RGB").getdata():
        out.append(0 if (r, g, b) == KEY else (r << 24) | (g << 16) | (b << 8) | 0xFF)
    return out


def builtin_words(path):
    """A 4-bit bitmap shows the GUI's own palette by index, whatever it holds."""
    im = Image.open(path)
    assert im.mode == "P"
    return [0 if i == 1 else BUILTIN[i] for i in im.getdata()]


def expect(name, size, words):
    with open(os.path.join(home, "expected", name), "wb") as f:
        f.write(struct.pack("<II", *size))
        f.write(struct.pack("<%dI" % len(words), *words))


def pic(name):
    return os.path.join(work, name)


# 4 bits: sixteen colours, each used, so every index appears (index 1 among them).
cols16 = [(i * 16, 255 - i * 16, (i * 37) % 256) for i in range(16)]
im = Image.new("RGB", (7, 3))
im.putdata([cols16[(i * 5) % 16] for i in range(21)])
im.save(pic("c16.png"))
subprocess.run(["convert", pic("c16.png"), "-type", "Palette", "-depth", "4",
                "-compress", "None", "BMP3:" + pic("b4.bmp")], check=True)
assert Image.open(pic("b4.bmp")).mode == "P"
with open(pic("b4.bmp"), "rb") as f:
    assert struct.unpack_from("<H", f.read(), 28)[0] == 4

# 8 bits from Pillow (a palette as long as its colours) and from ImageMagick
# (a full 256-entry palette); both hold the key colour and its neighbour.
cols = [KEY, (0x88, 0xB7, 0x67)] + [((i * 9) % 256, (200 + i * 7) % 256, (i * 37) % 256) for i in range(38)]
im = Image.new("RGB", (9, 5))
im.putdata([cols[(i * 7) % 40] for i in range(45)])
im.save(pic("c40.png"))
p8 = Image.new("P", (9, 5))
p8.putpalette([c for rgb in cols for c in rgb])
p8.putdata([(i * 7) % 40 for i in range(45)])
p8.save(pic("b8pil.bmp"))
subprocess.run(["convert", pic("c40.png"), "-type", "Palette", "-compress", "None",
                "BMP3:" + pic("b8im.bmp")], check=True)

# 24 bits, width 5 so that rows carry padding.
im = Image.new("RGB", (5, 4))
px = [KEY, (0x88, 0xB7, 0x67), (0x89, 0xB7, 0x66), (0, 0, 0), (255, 255, 255)]
im.putdata([px[i % 5] if i < 5 else ((i * 11) % 256, (i * 23) % 256, (i * 31) % 256)
            for i in range(20)])
im.save(pic("b24.bmp"))

# PNGs: RGBA, RGB, palette with transparency, and two kinds the pool skips.
rgba = Image.new("RGBA", (6, 4))
rgba.putdata([((i * 40) % 256, (i * 13) % 256, 255 - i * 9, (i * 17) % 256) for i in range(24)])
rgba.save(pic("rgba.png"))
rgb = Image.new("RGB", (3, 7))
rgb.putdata([KEY if i == 0 else ((i * 40) % 256, (i * 70) % 256, (i * 90) % 256) for i in range(21)])
rgb.save(pic("rgb.png"))
pal = Image.new("P", (5, 5))
pal.putpalette([c for i in range(8) for c in ((i * 30) % 256, 255 - i * 30, i * 11)])
pal.putdata([i % 8 for i in range(25)])
pal.info["transparency"] = bytes([255, 0, 128, 255, 255, 255, 255, 255])
pal.save(pic("pal.png"), transparency=bytes([255, 0, 128, 255, 255, 255, 255, 255]))
pal.save(pic("pal4.png"), bits=4, transparency=bytes([255, 0, 128, 255, 255, 255, 255, 255]))
subprocess.run(["convert", pic("rgba.png"), "-interlace", "PNG", "PNG32:" + pic("adam7.png")],
               check=True)
with open(pic("pal4.png"), "rb") as f:
    assert f.read()[24] == 4  # IHDR bit depth
with open(pic("adam7.png"), "rb") as f:
    assert f.read()[28] == 1  # IHDR interlace method
Image.new("L", (4, 4), 77).save(pic("gray.png"))
subprocess.run(["convert", pic("rgb.png"), "-depth", "16", "PNG48:" + pic("deep.png")], check=True)
with open(pic("rgba.png"), "rb") as f:
    whole = f.read()
with open(pic("cut.png"), "wb") as f:
    f.write(whole[:45])

expect("gui_10", Image.open(pic("b4.bmp")).size, builtin_words(pic("b4.bmp")))
expect("gui_11", Image.open(pic("b8pil.bmp")).size, keyed_bitmap_words(pic("b8pil.bmp")))
expect("gui_12", Image.open(pic("b8im.bmp")).size, keyed_bitmap_words(pic("b8im.bmp")))
expect("gui_13", Image.open(pic("b24.bmp")).size, keyed_bitmap_words(pic("b24.bmp")))
for pid, f in ((20, "rgba.png"), (21, "rgb.png"), (22, "pal.png"), (26, "adam7.png"),
                (27, "pal4.png")):
    expect("gui_%d" % pid, Image.open(pic(f)).size, words_of(Image.open(pic(f))))

images = os.path.join(home, "images")
compile_rc(version_block(4, 1) +
           "10 BITMAP \"b4.bmp\"\n11 BITMAP \"b8pil.bmp\"\n12 BITMAP \"b8im.bmp\"\n"
           "13 BITMAP \"b24.bmp\"\n20 4096 \"rgba.png\"\n21 4097 \"rgb.png\"\n"
           "22 4096 \"pal.png\"\n23 4096 \"gray.png\"\n24 4096 \"deep.png\"\n"
           "25 4096 \"cut.png\"\n26 4096 \"adam7.png\"\n27 4097 \"pal4.png\"\n",
           os.path.join(images, "gui_img.res"))
# A pool whose last entry is not a picture.
compile_rc("5 BITMAP \"b24.bmp\"\n" + version_block(1, 0), os.path.join(images, "tailver_img.res"))
subprocess.run(["convert", pic("c40.png"), "-type", "Palette", "-compress", "RLE",
                "BMP3:" + pic("rle.bmp")], check=True)
compile_rc("5 BITMAP \"rle.bmp\"\n", os.path.join(images, "rle_img.res"))
Image.open(pic("c40.png")).convert("RGBA").save(pic("b32.bmp"))
with open(pic("b32.bmp"), "rb") as f:
    assert struct.unpack_from("<H", f.read(), 28)[0] == 32
compile_rc("5 BITMAP \"b32.bmp\"\n", os.path.join(images, "deep_img.res"))


# --- language list and bitmap fonts (no outside writer: struct) -------------

def language(header_name, display):
    units = display.encode("utf-16-le")
    assert len(units) <= 160
    return header_name.encode().ljust(40, b"\0") + units.ljust(160, b"\0")


langs = [language("german", "Deutsch"), language("french", "Fran\u00e7ais"),
         language("english", "English"), language("danish", "Dansk")]
with open(os.path.join(locale, "languages.dat"), "wb") as f:
    f.write(b"LANGLIST" + struct.pack("<I", len(langs)) + b"".join(langs))


def chunk(tag, data):
    return tag + struct.pack("<I", len(data)) + data


fontdir = os.path.join(home, "font")
head = chunk(b"DHFC", bytes(range(12)))
offs = chunk(b"FFOC", struct.pack("<4I", 0, 3, 9, 20))
wids = chunk(b"DIWC", bytes([3, 6, 11]))
defs = chunk(b"FEDC", b"\xAA" * 33)
fonts = {
    "good": b"VGF1\x00\x07junk" + head + offs + wids + defs,
    "nothird": head + offs + chunk(b"XXXX", bytes(3)) + defs,
    "nofirst": offs + wids + defs,
    "cutlast": head + offs + wids + defs[:20],
    "hugelength": head + b"FFOC" + struct.pack("<I", 0xFFFFFFF0) + b"\0" * 16,
}
for name, data in fonts.items():
    with open(os.path.join(fontdir, name + ".vgf"), "wb") as f:
        f.write(data)
