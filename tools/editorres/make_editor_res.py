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

from PIL import Image, ImageDraw, ImageFont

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


def font(size, bold=True):
    """A scalable sans face from fontconfig, else Pillow's built-in bitmap font."""
    try:
        path = subprocess.run(["fc-match", "-f", "%{file}", "DejaVu Sans:bold" if bold else "DejaVu Sans"],
                              capture_output=True, text=True, check=True).stdout
        return ImageFont.truetype(path, size)
    except (OSError, subprocess.CalledProcessError):
        return ImageFont.load_default()


def centred_text(d, box, text, size, bold=True, fill=INK, skew=False):
    f = font(size, bold)
    l, t, r, b = d.textbbox((0, 0), text, font=f)
    x0, y0, x1, y1 = box
    d.text(((x0 + x1 - (r - l)) / 2 - l, (y0 + y1 - (b - t)) / 2 - t), text, font=f, fill=fill)


def letter_icon(text, size=18, bold=True, w=24, h=24):
    def draw(d, s):
        centred_text(d, (0, 0, w, h), text, size, bold)
    im, d = canvas(w, h)
    draw(d, w)
    return im


def italic_icon(text):
    """A letter slanted by a shear, the way an italic face leans."""
    im = letter_icon(text, 18, True, 24, 24)
    return im.transform(im.size, Image.AFFINE, (1, 0.3, -3.5, 0, 1, 0), Image.BICUBIC)


def script_icon(sup):
    im, d = canvas(24, 24)
    centred_text(d, (0, 4, 15, 22), "x", 16)
    centred_text(d, (13, 1, 24, 13) if sup else (13, 12, 24, 24), "2", 10)
    return im


def small_caps_icon():
    im, d = canvas(24, 24)
    centred_text(d, (0, 2, 14, 22), "A", 16)
    centred_text(d, (12, 8, 24, 22), "A", 10)
    return im


def soft_edge_icon():
    im, d = canvas(24, 24)
    for r, a in ((10, 50), (9, 90), (8, 140), (7, 200), (6, 255)):
        d.ellipse((12 - r, 12 - r, 12 + r, 12 + r), fill=INK[:3] + (a,))
    return im


def cross_icon():
    im, d = canvas(24, 24)
    d.line((5, 5, 18, 18), fill=INK, width=3)
    d.line((5, 18, 18, 5), fill=INK, width=3)
    return im


def direction_icon(k):
    """Shadow and extrusion directions 1 to 8: up, then clockwise in eighths."""
    import math
    im, d = canvas(24, 24)
    a = math.radians(45 * (k - 1))
    dx, dy = math.sin(a), -math.cos(a)
    arrow_one(d, 12 - 8 * dx, 12 - 8 * dy, 12 + 8 * dx, 12 + 8 * dy)
    return im


def arrow_one(d, x0, y0, x1, y1, colour=INK, width=3, head=7):
    import math
    d.line((x0, y0, x1, y1), fill=colour, width=width)
    a = math.atan2(y1 - y0, x1 - x0)
    d.polygon([(x1 + 2 * math.cos(a), y1 + 2 * math.sin(a)),
               (x1 - head * math.cos(a - 0.6), y1 - head * math.sin(a - 0.6)),
               (x1 - head * math.cos(a + 0.6), y1 - head * math.sin(a + 0.6))], fill=colour)


def page(d, x0, y0, x1, y1, fill=None):
    """A sheet with a folded top-right corner."""
    f = min(5, (x1 - x0) // 3)
    d.polygon([(x0, y0), (x1 - f, y0), (x1, y0 + f), (x1, y1), (x0, y1)], outline=INK, fill=fill)
    d.line((x1 - f, y0, x1 - f, y0 + f, x1, y0 + f), fill=INK)


def text_lines(d, x0, y0, x1, n=3, step=4):
    for i in range(n):
        d.line((x0, y0 + i * step, x1 - (4 if i == n - 1 else 0), y0 + i * step), fill=INK, width=2)


def icon(draw, w=24, h=24):
    im, d = canvas(w, h)
    draw(d)
    return im


def v_align_icon(where):
    def draw(d):
        d.rectangle((3, 2, 20, 21), outline=INK)
        y = {"top": 5, "middle": 9, "bottom": 13}[where]
        text_lines(d, 6, y, 18, 2, 4)
    return icon(draw)


def box_order_icon(up, all_the_way):
    """A box between two others, with an arrow to where it moves; a bar marks the end of the stack."""
    def draw(d):
        d.rectangle((8, 8, 20, 16), outline=INK)
        if up:
            arrow_one(d, 5, 20, 5, 6)
            if all_the_way:
                d.line((1, 2, 10, 2), fill=INK, width=2)
        else:
            arrow_one(d, 5, 3, 5, 17)
            if all_the_way:
                d.line((1, 21, 10, 21), fill=INK, width=2)
    return icon(draw)


def page_move_icon(forward, all_the_way):
    def draw(d):
        if forward:
            page(d, 1, 3, 11, 20)
            arrow_one(d, 12, 12, 20, 12, width=2, head=5)
            if all_the_way:
                d.line((22, 5, 22, 19), fill=INK, width=2)
        else:
            page(d, 12, 3, 22, 20)
            arrow_one(d, 11, 12, 3, 12, width=2, head=5)
            if all_the_way:
                d.line((1, 5, 1, 19), fill=INK, width=2)
    return icon(draw)


def new_page_icon(before):
    def draw(d):
        px = 16 if before else 2
        page(d, px, 3, px + 12, 20)
        cx = 7 if before else 33
        d.line((cx - 5, 12, cx + 5, 12), fill=ACCENT, width=3)
        d.line((cx, 7, cx, 17), fill=ACCENT, width=3)
    return icon(draw, 40, 24)


def trash_icon():
    def draw(d):
        d.line((4, 5, 19, 5), fill=INK, width=2)
        d.rectangle((9, 2, 14, 4), outline=INK)
        d.polygon([(6, 7), (17, 7), (16, 21), (7, 21)], outline=INK)
        for x in (9, 12, 14):
            d.line((x, 10, x, 18), fill=INK)
    return icon(draw)


def scissors_icon():
    def draw(d):
        d.line((6, 2, 15, 15), fill=INK, width=2)
        d.line((17, 2, 8, 15), fill=INK, width=2)
        d.ellipse((2, 14, 9, 21), outline=INK, width=2)
        d.ellipse((14, 14, 21, 21), outline=INK, width=2)
    return icon(draw)


def copy_icon():
    def draw(d):
        page(d, 3, 2, 14, 16, fill=CLEAR)
        page(d, 9, 7, 20, 21, fill=(60, 70, 80, 255))
    return icon(draw)


def clipboard_icon(mark):
    def draw(d):
        d.rectangle((4, 4, 19, 21), outline=INK, width=2)
        d.rectangle((8, 2, 15, 6), fill=INK)
        if mark:
            centred_text(d, (4, 6, 20, 22), mark, 11)
        else:
            text_lines(d, 7, 11, 17, 3, 3)
    return icon(draw)


def duplicate_icon():
    def draw(d):
        d.rectangle((4, 3, 20, 15), outline=INK)
        d.rectangle((10, 8, 26, 20), outline=INK, fill=(60, 70, 80, 255))
        d.line((30, 14, 38, 14), fill=ACCENT, width=3)
        d.line((34, 10, 34, 18), fill=ACCENT, width=3)
    return icon(draw, 40, 24)


def select_all_icon():
    def draw(d):
        for x in range(2, 22, 4):
            d.line((x, 2, x + 2, 2), fill=INK)
            d.line((x, 21, x + 2, 21), fill=INK)
        for y in range(2, 22, 4):
            d.line((2, y, 2, y + 2), fill=INK)
            d.line((21, y, 21, y + 2), fill=INK)
        text_lines(d, 6, 7, 18, 3, 4)
    return icon(draw)


def mark_icon():
    def draw(d):
        d.rectangle((8, 4, 30, 19), fill=(90, 130, 200, 255))
        centred_text(d, (0, 0, 40, 24), "abc", 13)
    return icon(draw, 40, 24)


def erase_text_icon():
    def draw(d):
        text_lines(d, 3, 7, 21, 3, 5)
        d.line((4, 20, 20, 4), fill=ACCENT, width=3)
    return icon(draw)


def clear_icon():
    """An empty sheet being wiped: what is left after its content is cleared."""
    def draw(d):
        page(d, 4, 2, 19, 21)
        d.polygon([(10, 18), (18, 10), (22, 14), (14, 22)], fill=ACCENT)
    return icon(draw)


def settings_box_icon():
    def draw(d):
        d.rectangle((2, 5, 15, 18), outline=INK)
        d.ellipse((12, 10, 22, 20), outline=INK, width=2)
        d.ellipse((15, 13, 19, 17), fill=INK)
    return icon(draw)


def centre_box_icon():
    def draw(d):
        d.rectangle((1, 1, 38, 22), outline=INK)
        d.rectangle((13, 7, 26, 16), fill=INK)
        d.line((20, 1, 20, 5), fill=INK)
        d.line((20, 18, 20, 22), fill=INK)
        d.line((1, 11, 10, 11), fill=INK)
        d.line((29, 11, 38, 11), fill=INK)
    return icon(draw, 40, 24)


def full_frame_icon():
    def draw(d):
        d.rectangle((1, 1, 22, 22), outline=INK)
        d.rectangle((4, 4, 19, 19), fill=(90, 130, 200, 255))
    return icon(draw)


def fit_text_icon():
    def draw(d):
        d.rectangle((2, 6, 21, 17), outline=INK)
        centred_text(d, (2, 6, 22, 18), "T", 11)
        for x, dx in ((0, 1), (23, -1)):
            d.line((x, 11, x + 2 * dx, 11), fill=ACCENT, width=2)
    return icon(draw)


def default_size_icon():
    def draw(d):
        d.rectangle((1, 1, 22, 22), outline=INK)
        d.rectangle((5, 6, 18, 17), outline=ACCENT, width=2)
    return icon(draw)


def whole_box_align_icon():
    def draw(d):
        d.rectangle((1, 1, 38, 22), outline=INK)
        for i, w in enumerate((28, 20, 28, 16)):
            d.line(((40 - w) // 2, 5 + i * 4, (40 + w) // 2, 5 + i * 4), fill=INK, width=2)
    return icon(draw, 40, 24)


def all_boxes_v_align_icon():
    def draw(d):
        for x0 in (1, 21):
            d.rectangle((x0, 2, x0 + 17, 21), outline=INK)
            text_lines(d, x0 + 3, 5, x0 + 15, 2, 4)
    return icon(draw, 40, 24)


def reset_icon():
    def draw(d):
        d.arc((3, 3, 20, 20), 60, 360, fill=INK, width=3)
        d.polygon([(21, 5), (21, 13), (14, 10)], fill=INK)
    return icon(draw)


def overview_icon():
    def draw(d):
        for y in (2, 13):
            for x in (2, 13):
                d.rectangle((x, y, x + 8, y + 8), outline=INK)
    return icon(draw)


def move_icon():
    def draw(d):
        arrow_one(d, 12, 12, 12, 1, width=2, head=5)
        arrow_one(d, 12, 12, 12, 22, width=2, head=5)
        arrow_one(d, 12, 12, 1, 12, width=2, head=5)
        arrow_one(d, 12, 12, 22, 12, width=2, head=5)
    return icon(draw)


def colour_page_icon():
    def draw(d):
        d.rectangle((2, 2, 11, 11), fill=(220, 60, 60, 255))
        d.rectangle((12, 2, 21, 11), fill=(60, 180, 80, 255))
        d.rectangle((2, 12, 11, 21), fill=(60, 100, 220, 255))
        d.rectangle((12, 12, 21, 21), fill=(240, 200, 60, 255))
    return icon(draw)


def texture_page_icon():
    def draw(d):
        for y in range(2, 22, 5):
            for x in range(2, 22, 5):
                shade = 150 + 60 * (((x + y) // 5) % 2)
                d.rectangle((x, y, x + 4, y + 4), fill=(shade, shade - 40, shade - 90, 255))
    return icon(draw)


def spacing_icon(kind):
    """The tracking, width and line-spacing indicators of the percent row."""
    def draw(d):
        if kind == "line":
            text_lines(d, 9, 5, 22, 3, 6)
            arrow_one(d, 4, 12, 4, 2, width=1, head=4)
            arrow_one(d, 4, 12, 4, 22, width=1, head=4)
        else:
            centred_text(d, (0, 0, 24, 17), "AV" if kind == "tracking" else "W", 11)
            arrow_one(d, 12, 20, 2, 20, width=1, head=4)
            arrow_one(d, 12, 20, 22, 20, width=1, head=4)
    return icon(draw)


def new_style_icon():
    def draw(d):
        centred_text(d, (0, 2, 18, 24), "S", 16)
        d.line((14, 6, 22, 6), fill=ACCENT, width=3)
        d.line((18, 2, 18, 10), fill=ACCENT, width=3)
    return icon(draw)


def import_icon():
    def draw(d):
        page(d, 8, 2, 21, 21)
        text_lines(d, 11, 9, 18, 3, 4)
        arrow_one(d, 1, 12, 9, 12, colour=ACCENT, width=2, head=5)
    return icon(draw)


def pool(name, images):
    lines = []
    for iid, im in sorted(images.items()):
        png = os.path.join(work, "%s_%d.png" % (name, iid))
        im.save(png)
        lines.append('%d 4096 "%s"\n' % (iid, os.path.basename(png)))
    compile_rc("".join(lines), os.path.join(home, "images", name + "_img.res"))


editor = {
    10: cross_icon(),           # close
    30: button_icon(keyboard_icon),
    31: import_icon(),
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
    360: letter_icon("\u00e9\u00df\u00a9", 13, True, 40, 24),  # extended characters
    370: v_align_icon("top"),
    371: v_align_icon("middle"),
    372: v_align_icon("bottom"),
    373: cross_icon(),
    374: full_frame_icon(),
    375: fit_text_icon(),
    376: default_size_icon(),
    377: whole_box_align_icon(),
    378: all_boxes_v_align_icon(),
    381: reset_icon(),
    382: copy_icon(),
    383: scissors_icon(),
    384: erase_text_icon(),
    385: mark_icon(),
    386: select_all_icon(),
    387: clipboard_icon(None),
    388: clipboard_icon("A"),
    389: settings_box_icon(),
    390: box_order_icon(False, True),
    391: centre_box_icon(),
    392: clear_icon(),
    393: duplicate_icon(),
    394: trash_icon(),
    395: box_order_icon(False, False),
    396: box_order_icon(True, True),
    397: box_order_icon(True, False),
    398: spacing_icon("tracking"),
    399: spacing_icon("width"),
    400: trash_icon(),
    401: spacing_icon("line"),
    402: move_icon(),
    403: page_move_icon(True, True),
    404: page_move_icon(True, False),
    405: overview_icon(),
    406: page_move_icon(False, True),
    407: page_move_icon(False, False),
    408: colour_page_icon(),
    409: texture_page_icon(),
    410: small_caps_icon(),
    411: letter_icon("F"),        # bold, German face
    412: letter_icon("B"),        # bold
    413: script_icon(True),
    414: italic_icon("K"),        # italic, German face
    415: italic_icon("I"),        # italic
    416: script_icon(False),
    417: soft_edge_icon(),
    418: soft_edge_icon(),
    420: all_boxes_v_align_icon(),
    426: new_page_icon(True),
    427: new_page_icon(False),
    428: new_style_icon(),
}
pool("lettrino", editor)

toolkit = {
    2: arrow_icon("left"),
    3: arrow_icon("right"),
    13: arrow_icon("up"),
    20: icon(lambda d: (arrow_one(d, 8, 12, 8, 2, width=2, head=5), arrow_one(d, 16, 12, 16, 22, width=2, head=5))),
    31: letter_icon("P"),
    43: icon(lambda d: d.rectangle((5, 15, 18, 18), fill=INK)),   # collapse
    45: icon(lambda d: (d.rectangle((4, 5, 6, 18), fill=INK), d.polygon([(7, 12), (19, 5), (19, 18)], fill=INK))),
    46: icon(lambda d: (d.rectangle((17, 5, 19, 18), fill=INK), d.polygon([(16, 12), (4, 5), (4, 18)], fill=INK))),
    69: letter_icon("i", 16),   # information
    636: letter_icon("<"),
    640: letter_icon(">"),
}
for k in range(1, 9):
    toolkit[20 + k] = direction_icon(k)
for i, t in enumerate("TBSUIF"):
    toolkit[61 + i] = letter_icon(t, 14)  # font kind icons
pool("qnvelmgui", toolkit)
import shutil; shutil.rmtree(work, ignore_errors=True)
