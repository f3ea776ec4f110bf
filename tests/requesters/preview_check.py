# Compares the preview a requester drew on the toolkit's framebuffer with an
# independent area-average scale of the same picture made by Pillow.
#   preview_check.py screen.raw W H picture.raw PW PH OX OY DW DH ROWS [x0,y0,x1,y1 ...]
# The raw files hold native little-endian u32 YUVA words (Y in the high byte),
# rows top to bottom. ROWS 2: each scaled row stands on two screen lines.
# Pixels in the rectangles given (inclusive) are skipped. Prints
# "compared N max D" with the largest difference of any channel.
import struct
import sys

from PIL import Image


def words(path, count):
    with open(path, "rb") as f:
        data = f.read()
    return struct.unpack("<%dI" % count, data[: 4 * count])


def main():
    a = sys.argv[1:]
    sw, sh = int(a[1]), int(a[2])
    pw, ph = int(a[4]), int(a[5])
    ox, oy, dw, dh, rows = (int(v) for v in a[6:11])
    skip = [tuple(int(v) for v in r.split(",")) for r in a[11:]]
    screen = words(a[0], sw * sh)
    picture = words(a[3], pw * ph)
    shown_h = dh // rows
    bands = []
    for shift in (24, 16, 8, 0):
        band = Image.frombytes("L", (pw, ph), bytes((w >> shift) & 0xFF for w in picture))
        bands.append(band.resize((dw, shown_h), Image.Resampling.BOX).tobytes())
    worst, compared, where = 0, 0, None
    for y in range(dh):
        sy = oy + y
        for x in range(dw):
            sx = ox + x
            if any(x0 <= sx <= x1 and y0 <= sy <= y1 for x0, y0, x1, y1 in skip):
                continue
            got = screen[sy * sw + sx]
            i = (y // rows) * dw + x
            for k, shift in enumerate((24, 16, 8, 0)):
                d = abs(((got >> shift) & 0xFF) - bands[k][i])
                if d > worst:
                    worst, where = d, (sx, sy, k, (got >> shift) & 0xFF, bands[k][i])
            compared += 1
    print("compared %d max %d at %s" % (compared, worst, where))


main()
