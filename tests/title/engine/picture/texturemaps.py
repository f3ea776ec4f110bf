#!/usr/bin/python3
"""Fills a box-sized picture from a texture with Pillow, as a reference.

  texturemaps.py JOB

JOB holds one case a line: MAPPING TEXTURE TW TH DW DH SCALE OUT. TEXTURE and
OUT are raw files of native YUVA words (bytes A V U Y a pixel). Each byte
channel is handled as its own Pillow "L" band. Scaling is the exact area
average, computed here (Pillow's box filter weighs whole source pixels by
their centres, which is not the area a destination pixel covers).
  cover    scaled to cover the box (0.5 added before rounding, sides made even), centre cut
  stretch  scaled to the box
  center   unscaled, centred, transparent around it
  tile     an odd number of copies each way, centre cut
  corners  scaled to the corner side, placed in the four corners, mirrored
"""
import sys

from PIL import Image

TRANSPARENT = bytes([0x00, 0x80, 0x80, 0x00])  # 0x00808000
MASK_OPEN = bytes([0x00, 0xFF, 0xFF, 0xFF])    # 0xFFFFFF00


def bands(data, w, h):
    return [Image.frombytes('L', (w, h), bytes(data[i::4])) for i in range(4)]


def join(images):
    w, h = images[0].size
    out = bytearray(w * h * 4)
    for i, band in enumerate(images):
        out[i::4] = band.tobytes()
    return out


def axis_weights(n_src, n_dst):
    """For each destination pixel: (source index, share of its area) pairs."""
    out = []
    for i in range(n_dst):
        a, b = i * n_src / n_dst, (i + 1) * n_src / n_dst
        terms = []
        c = int(a)
        while c < b and c < n_src:
            part = min(b, c + 1) - max(a, c)
            if part > 0:
                terms.append((c, part / (b - a)))
            c += 1
        out.append(terms)
    return out


def area_resize(band, dw, dh):
    sw, sh = band.size
    px = band.tobytes()
    wx, wy = axis_weights(sw, dw), axis_weights(sh, dh)
    rows = []
    for r in range(sh):
        row = px[r * sw:(r + 1) * sw]
        rows.append([sum(row[c] * f for c, f in terms) for terms in wx])
    out = bytearray()
    for terms in wy:
        for i in range(dw):
            out.append(min(255, int(sum(rows[r][i] * f for r, f in terms) + 0.5)))
    return Image.frombytes('L', (dw, dh), bytes(out))


def round_int(v):
    return int(v + 0.5) if v >= 0 else int(v - 0.5)


def canvas(w, h, fill):
    return [Image.new('L', (w, h), fill[i]) for i in range(4)]


def centred_cut(src, cw, ch, dw, dh):
    """Destination (x, y) = source (x + (cw - dw) // 2, y + (ch - dh) // 2), transparent outside."""
    ox, oy = int((cw - dw) / 2), int((ch - dh) / 2)  # C division towards zero
    out = canvas(dw, dh, TRANSPARENT)
    for o, s in zip(out, src):
        o.paste(s, (-ox, -oy))
    return out


def fill(mapping, tex, tw, th, dw, dh, scale):
    if mapping == 'stretch':
        return [area_resize(b, dw, dh) for b in tex]
    if mapping == 'cover':
        f = min(tw / dw, th / dh)
        sw, sh = round_int(tw / f + 0.5), round_int(th / f + 0.5)
        sw += sw & 1
        sh += sh & 1
        return centred_cut([area_resize(b, sw, sh) for b in tex], sw, sh, dw, dh)
    if mapping == 'center':
        return centred_cut(tex, tw, th, dw, dh)
    if mapping == 'tile':
        nx = round_int(dw / tw + 1.0) if dw > tw else 1
        ny = round_int(dh / th + 1.0) if dh > th else 1
        nx += 1 - (nx & 1)
        ny += 1 - (ny & 1)
        tiled = canvas(nx * tw, ny * th, TRANSPARENT)
        for t, b in zip(tiled, tex):
            for j in range(ny):
                for i in range(nx):
                    t.paste(b, (i * tw, j * th))
        return centred_cut(tiled, nx * tw, ny * th, dw, dh)
    if mapping == 'corners':
        p = min(100 + 10 * scale if scale >= 0 else 100 + scale, 400)
        s = int(dh / 100 * 12.5 / 100 * p)
        s -= s & 1
        out = canvas(dw, dh, MASK_OPEN)
        if s < 1:
            return out
        corner = [area_resize(b, s, s) for b in tex]
        lr = [c.transpose(Image.FLIP_LEFT_RIGHT) for c in corner]
        both = [c.transpose(Image.FLIP_TOP_BOTTOM) for c in lr]
        tb = [c.transpose(Image.FLIP_TOP_BOTTOM) for c in corner]
        for o, a, b, c, d in zip(out, corner, lr, both, tb):
            o.paste(a, (dw - s, 0))
            o.paste(b, (0, 0))
            o.paste(c, (0, dh - s))
            o.paste(d, (dw - s, dh - s))
        return out
    raise SystemExit('unknown mapping ' + mapping)


def main():
    with open(sys.argv[1]) as job:
        for line in job:
            mapping, texture, tw, th, dw, dh, scale, out = line.split()
            tw, th, dw, dh, scale = int(tw), int(th), int(dw), int(dh), int(scale)
            with open(texture, 'rb') as f:
                tex = bands(f.read(), tw, th)
            with open(out, 'wb') as f:
                f.write(join(fill(mapping, tex, tw, th, dw, dh, scale)))


main()
