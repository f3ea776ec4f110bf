"""PSNR in dB of two PNG pictures of one size over their RGB samples, read
with Pillow; the optional crop "x y w h" takes that part of the first one."""
import math
import sys

from PIL import Image

a = Image.open(sys.argv[1]).convert("RGB")
b = Image.open(sys.argv[2]).convert("RGB")
if len(sys.argv) > 3:
    x, y, w, h = (int(v) for v in sys.argv[3:7])
    a = a.crop((x, y, x + w, y + h))
if a.size != b.size:
    print("size %dx%d %dx%d" % (a.size + b.size))
    sys.exit(1)
pa, pb = a.tobytes(), b.tobytes()
err = sum((p - q) * (p - q) for p, q in zip(pa, pb)) / len(pa)
print("inf" if err == 0 else "%.3f" % (10 * math.log10(255 * 255 / err)))
