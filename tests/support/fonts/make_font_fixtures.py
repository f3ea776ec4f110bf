"""Builds the test fonts of the font support library with fontTools.

Usage: make_font_fixtures.py <directory>

Every font has box glyphs on a 1000-unit em, so a rendered glyph is a filled
rectangle whose size depends on the code (the rendering tests can tell glyphs
apart). The fonts:
  QnPlain.ttf      (3,1) and (0,3) Unicode, 32..126 and 160..255
  QnSymbol.ttf     (3,0) symbol charmap only, codes 0xF020..0xF07E, 0xF0A0..0xF0FF
  QnMac.ttf        (1,1) Japanese Macintosh charmap only
  QnGappy.ttf      Unicode, 32..126 without 'q' (flag 0x100)
  QnStyled-B.ttf   style "Bold" (macStyle bold)
  QnStyled-I.ttf   style "Italic" (macStyle italic)
  QnFlagged.ttf    style "Regular" with the bold and italic style bits
  QnLong.ttf       a 40-character family name with style "Bold"
"""
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib.tables._c_m_a_p import cmap_format_4


def box_glyph(width, height):
    pen = TTGlyphPen(None)
    if width > 0 and height > 0:
        pen.moveTo((50, 0))
        pen.lineTo((50, height))
        pen.lineTo((50 + width, height))
        pen.lineTo((50 + width, 0))
        pen.closePath()
    return pen.glyph()


def build(path, family, style, cmaps, codes, mac_style=0, fs_selection=0x40):
    """cmaps: list of (platform, encoding, {code: glyph name})."""
    names = [".notdef"] + sorted({g for (_, _, m) in cmaps for g in m.values()})
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder(names)
    # setupCharacterMap wants one Unicode map; the real subtables are set below.
    fb.setupCharacterMap({})
    glyphs = {".notdef": box_glyph(0, 0)}
    metrics = {".notdef": (500, 0)}
    for i, name in enumerate(names[1:]):
        # Sizes vary with the glyph's place so that neighbours differ.
        w = 100 + (i * 37) % 500
        h = 200 + (i * 53) % 500
        glyphs[name] = box_glyph(w, h)
        metrics[name] = (w + 100, 50)
    fb.setupGlyf(glyphs)
    fb.setupHorizontalMetrics(metrics)
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": family, "styleName": style})
    fb.setupOS2(sTypoAscender=800, sTypoDescender=-200, usWinAscent=800, usWinDescent=200,
                fsSelection=fs_selection)
    fb.setupPost()
    fb.font["head"].macStyle = mac_style
    tables = []
    for platform, encoding, mapping in cmaps:
        t = cmap_format_4(4)
        t.platformID, t.platEncID, t.language = platform, encoding, 0
        t.cmap = dict(mapping)
        tables.append(t)
    fb.font["cmap"].tables = tables
    fb.save(path)


def glyph_names(codes):
    return {c: "g%04X" % c for c in codes}


def main():
    out = sys.argv[1]
    latin = list(range(32, 127)) + list(range(160, 256))
    uni = glyph_names(latin)
    build(out + "/QnPlain.ttf", "QnPlain", "Regular", [(0, 3, uni), (3, 1, uni)], latin)
    sym = {0xF000 | c: "s%02X" % c for c in latin}
    build(out + "/QnSymbol.ttf", "QnSymbol", "Regular", [(3, 0, sym)], None)
    # Mac Japanese codes: the ASCII range and two kana (Shift-JIS 0x82A0, 0x82A2).
    mac = {c: "m%04X" % c for c in list(range(32, 127)) + [0x82A0, 0x82A2]}
    build(out + "/QnMac.ttf", "QnMac", "Regular", [(1, 1, mac)], None)
    gappy = {c: g for c, g in uni.items() if c != ord("q")}
    build(out + "/QnGappy.ttf", "QnGappy", "Regular", [(3, 1, gappy)], None)
    build(out + "/QnStyled-B.ttf", "QnStyled", "Bold", [(3, 1, uni)], None, mac_style=1, fs_selection=0x20)
    build(out + "/QnStyled-I.ttf", "QnStyled", "Italic", [(3, 1, uni)], None, mac_style=2, fs_selection=0x01)
    build(out + "/QnFlagged.ttf", "QnFlagged", "Regular", [(3, 1, uni)], None, mac_style=3, fs_selection=0x21)
    build(out + "/QnLong.ttf", "QnLongFamilyNameThatRunsPastThirtyChars", "Bold", [(3, 1, uni)], None,
          mac_style=1, fs_selection=0x20)


if __name__ == "__main__":
    main()
