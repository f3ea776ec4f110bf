"""Builds the small test fonts of the glyph stage with fontTools.

Usage: make_glyph_fonts.py <directory>

Every glyph is a box on a 1000-unit em (ascender 800, descender -200) whose
width tells which glyph a code was mapped to: glyph "wNNN" is NNN units wide.
  QgSymbol.ttf  a (3, 0) symbol charmap only: 0xF041 -> w300, 0x42 -> w400
  QgMac.ttf     (1, 0) then (1, 1): the Roman table maps 0x41 -> w200, the
                Japanese one 0x41 -> w500, 0x82A0 -> w600, 0x82A2 -> w700
  QgTall.ttf    (3, 1): 'T' a box 1500 units tall, 'a' an ordinary box
"""
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib.tables._c_m_a_p import cmap_format_4


def box(width, bottom, top):
    pen = TTGlyphPen(None)
    pen.moveTo((50, bottom))
    pen.lineTo((50, top))
    pen.lineTo((50 + width, top))
    pen.lineTo((50 + width, bottom))
    pen.closePath()
    return pen.glyph()


def build(path, family, glyphs, cmaps):
    """glyphs: {name: (width, bottom, top)}; cmaps: [(platform, encoding, {code: name})]."""
    names = [".notdef"] + sorted(glyphs)
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder(names)
    fb.setupCharacterMap({})
    outlines = {".notdef": TTGlyphPen(None).glyph()}
    metrics = {".notdef": (500, 0)}
    for name, (w, bottom, top) in glyphs.items():
        outlines[name] = box(w, bottom, top)
        metrics[name] = (w + 100, 50)
    fb.setupGlyf(outlines)
    fb.setupHorizontalMetrics(metrics)
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": family, "styleName": "Regular"})
    fb.setupOS2(sTypoAscender=800, sTypoDescender=-200, usWinAscent=800, usWinDescent=200)
    fb.setupPost()
    tables = []
    for platform, encoding, mapping in cmaps:
        t = cmap_format_4(4)
        t.platformID, t.platEncID, t.language = platform, encoding, 0
        t.cmap = dict(mapping)
        tables.append(t)
    fb.font["cmap"].tables = tables
    fb.save(path)


def main():
    out = sys.argv[1]
    plain = (0, 700)
    build(out + "/QgSymbol.ttf", "QgSymbol",
          {"w300": (300,) + plain, "w400": (400,) + plain},
          [(3, 0, {0xF041: "w300", 0x42: "w400"})])
    build(out + "/QgMac.ttf", "QgMac",
          {"w200": (200,) + plain, "w500": (500,) + plain, "w600": (600,) + plain, "w700": (700,) + plain},
          [(1, 0, {0x41: "w200"}), (1, 1, {0x41: "w500", 0x82A0: "w600", 0x82A2: "w700"})])
    build(out + "/QgTall.ttf", "QgTall",
          {"w300": (300, -200, 1300), "w400": (400,) + plain},
          [(3, 1, {ord("T"): "w300", ord("a"): "w400"})])


if __name__ == "__main__":
    main()
