"""Builds the title editor's resources below an installation root (QNHOME).

The English string table "lettrino" comes from title/resources/lettrino_strings.txt;
the editor's image pool "lettrino" and the GUI toolkit's own pool "qnvelmgui"
are drawn here with Pillow. Both are compiled from .rc files by windres into
the resource files the resource library reads:
  QNHOME/locale/english_lettrino_txt.res
  QNHOME/images/lettrino_img.res
  QNHOME/images/qnvelmgui_img.res

usage: make_editor_res.py QNHOME WINDRES STRINGS
"""
import os
import struct
import subprocess
import sys
import tempfile

from PIL import Image, ImageDraw

home, windres, strings_file = sys.argv[1], sys.argv[2], sys.argv[3]
for sub in ("locale", "images"):
    os.makedirs(os.path.join(home, sub), exist_ok=True)
work = tempfile.mkdtemp(prefix="editorres-")


def rc_text(s):
    """A wide .rc string literal; every UTF-16 unit beyond ASCII as a \\x escape."""
    out = []
    data = s.encode("utf-16-le")
    for u in struct.unpack("<%dH" % (len(data) // 2), data):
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
    tmp = out + ".new"
    subprocess.run([windres, "--preprocessor=cat", "-O", "res", "-i", rc, "-o", tmp], check=True, cwd=work)
    os.replace(tmp, out)


# --- strings ----------------------------------------------------------------
strings = {}
with open(strings_file, encoding="utf-8") as f:
    for line in f:
        line = line.rstrip("\n")
        if not line or line.startswith("#"):
            continue
        sid, text = line.split("\t", 1)
        strings[int(sid)] = text
body = "STRINGTABLE\nBEGIN\n" + "".join("  %d %s\n" % (k, rc_text(v)) for k, v in sorted(strings.items())) + "END\n"
compile_rc(body, os.path.join(home, "locale", "english_lettrino_txt.res"))

# --- pictures ---------------------------------------------------------------
INK = (235, 235, 235, 255)
DARK = (30, 30, 30, 255)
ACCENT = (240, 190, 60, 255)
CLEAR = (0, 0, 0, 0)


def canvas(w, h, fill=CLEAR):
    im = Image.new("RGBA", (w, h), fill)
    return im, ImageDraw.Draw(im)


def arrow(d, x0, y0, x1, y1, colour, width=3, head=6):
    """A line with arrow heads at both ends."""
    d.line((x0, y0, x1, y1), fill=colour, width=width)
    import math
    a = math.atan2(y1 - y0, x1 - x0)
    for (px, py, ang) in ((x1, y1, a), (x0, y0, a + math.pi)):
        left = (px - head * math.cos(ang - 0.6), py - head * math.sin(ang - 0.6))
        right = (px - head * math.cos(ang + 0.6), py - head * math.sin(ang + 0.6))
        d.polygon([(px, py), left, right], fill=colour)


def pointer(w, h, hx, hy, kind, scale):
    """A pointer shape of the box handles: dark outline under light arrows, centred on the hot spot."""
    im, d = canvas(w, h)
    r = int(14 * scale)
    lines = {
        "move": [(hx - r, hy, hx + r, hy), (hx, hy - r, hx, hy + r)],
        "side": [(hx - r, hy, hx + r, hy)],
        "topbottom": [(hx, hy - r, hx, hy + r)],
        "trbl": [(hx - r * 0.7, hy + r * 0.7, hx + r * 0.7, hy - r * 0.7)],
        "br": [(hx - r * 0.7, hy - r * 0.7, hx + r * 0.7, hy + r * 0.7)],
    }[kind]
    for colour, width, head in ((DARK, 6, 9), (INK, 2, 6)):
        for ln in lines:
            arrow(d, *ln, colour, width, head)
    d.ellipse((hx - 2, hy - 2, hx + 2, hy + 2), fill=ACCENT)
    return im


def button_icon(draw_fn, size=24):
    im, d = canvas(size, size)
    draw_fn(d, size)
    return im


def align_icon(kind):
    def draw(d, s):
        widths = [18, 12, 18, 10] if kind != "justify" else [18, 18, 18, 18]
        for i, w in enumerate(widths):
            y = 4 + i * 5
            if kind == "left":
                x0 = 3
            elif kind == "right":
                x0 = s - 3 - w
            else:
                x0 = (s - w) // 2
            d.rectangle((x0, y, x0 + w, y + 2), fill=INK)
    return button_icon(draw)


def keyboard_icon(d, s):
    d.rectangle((2, 6, s - 3, s - 6), outline=INK, width=2)
    for row in range(2):
        for col in range(4):
            x = 5 + col * 4
            y = 9 + row * 4
            d.rectangle((x, y, x + 2, y + 2), fill=INK)


def raise_icon(up):
    def draw(d, s):
        d.rectangle((3, 9, 14, 20), outline=INK, width=2)
        d.rectangle((9, 3, 20, 14), fill=INK if up else None, outline=INK, width=2)
    return button_icon(draw)


def settings_icon(d, s):
    c = s // 2
    d.ellipse((c - 8, c - 8, c + 8, c + 8), outline=INK, width=3)
    d.ellipse((c - 3, c - 3, c + 3, c + 3), fill=INK)


def fill_icon(kind):
    def draw(d, s):
        if kind == 0:
            d.rectangle((3, 3, s - 4, s - 4), fill=(200, 60, 60, 255))
        elif kind == 1:
            for y in range(3, s - 3, 4):
                for x in range(3, s - 3, 4):
                    d.point((x + (y // 4) % 2, y), fill=INK)
        else:
            d.rectangle((3, 3, s - 4, s - 4), outline=INK, width=2)
            d.line((3, s - 4, s - 4, 3), fill=INK, width=2)
    return button_icon(draw)


def arrow_icon(direction):
    def draw(d, s):
        c = s // 2
        pts = {"left": [(6, c), (16, 5), (16, s - 6)], "right": [(s - 7, c), (8, 5), (8, s - 6)],
               "up": [(c, 6), (5, 16), (s - 6, 16)], "down": [(c, s - 7), (5, 8), (s - 6, 8)]}[direction]
        d.polygon(pts, fill=INK)
    return button_icon(draw)


def letter_icon(text):
    def draw(d, s):
        d.text((s // 2 - 3, s // 2 - 6), text, fill=INK)
    return button_icon(draw)


def pool(name, images):
    lines = []
    for iid, im in sorted(images.items()):
        png = os.path.join(work, "%s_%d.png" % (name, iid))
        im.save(png)
        lines.append('%d 4096 "%s"\n' % (iid, os.path.basename(png)))
    compile_rc("".join(lines), os.path.join(home, "images", name + "_img.res"))


editor = {
    30: button_icon(keyboard_icon),
    31: letter_icon("A"),
    32: raise_icon(False),
    33: raise_icon(True),
    35: align_icon("left"),
    36: align_icon("centre"),
    37: align_icon("right"),
    38: align_icon("justify"),
    39: button_icon(settings_icon),
    100: pointer(45, 45, 22, 22, "move", 1.0),
    101: pointer(51, 35, 25, 17, "side", 1.0),
    102: pointer(33, 51, 16, 25, "topbottom", 1.0),
    103: pointer(41, 41, 20, 20, "trbl", 1.0),
    104: pointer(41, 41, 20, 20, "br", 1.0),
    150: pointer(37, 37, 18, 18, "move", 0.75),
    151: pointer(43, 27, 21, 13, "side", 0.75),
    152: pointer(25, 43, 12, 21, "topbottom", 0.75),
    153: pointer(33, 33, 16, 16, "trbl", 0.75),
    154: pointer(33, 33, 16, 16, "br", 0.75),
    200: fill_icon(0),
    201: fill_icon(1),
    202: fill_icon(2),
}
pool("lettrino", editor)

toolkit = {
    2: arrow_icon("left"),
    3: arrow_icon("right"),
    13: arrow_icon("up"),
    20: letter_icon("="),       # placement flip
    22: arrow_icon("down"),
    24: letter_icon("+"),
    26: letter_icon("-"),
    28: letter_icon("x"),
    31: letter_icon("P"),
    43: letter_icon("_"),       # collapse
    69: letter_icon("i"),       # information
    636: letter_icon("<"),
    640: letter_icon(">"),
}
for i, t in enumerate("TBSUIF"):
    toolkit[61 + i] = letter_icon(t)  # font kind icons
pool("qnvelmgui", toolkit)
import shutil; shutil.rmtree(work, ignore_errors=True)
