"""Expected answers of the chroma-square colour model, computed independently
in Python's double arithmetic. One line per case:
  E hue u v          edge point of a hue
  H u v hue          hue of chroma offsets (555 for grey)
  S u v hue sat      saturation against the hue uvToHue gave (grey: hue 0)
  C s hue u v        offsets of a saturation and hue
"""
import math

PI = 3.1415926
W = 112.0


def sbyte(x):
    x &= 0xFF
    return x - 256 if x >= 128 else x


def edge(hue):
    t = hue * PI / 180.0
    a = math.sin(t) * W
    b = math.cos(t) * W
    k = W / abs(b) if abs(b) > abs(a) else W / abs(a)
    return sbyte(int(k * a)), sbyte(int(k * b))


def hue_of(u, v):
    r = math.sqrt(v * v + u * u)
    if r == 0:
        return 555
    sn = (W / r) * u / W
    cs = (W / r) * v / W
    a = math.asin(max(-1.0, min(1.0, sn))) / PI * 180.0
    if sn >= 0 and cs >= 0:
        h = a
    elif cs < 0:
        h = 180.0 - a
    else:
        h = a + 360.0
    return int(h) & 0xFFFF


def sat_of(u, v, hue):
    r = math.sqrt(v * v + u * u)
    eu, ev = edge(hue)
    e = math.sqrt(ev * ev + eu * eu)
    if r == 0:
        return 0
    return int(W / (e / r)) & 0xFF


def offsets(s, hue):
    eu, ev = edge(hue)
    u = eu / W * s
    v = ev / W * s
    return sbyte(int(max(-W, min(W, u)))), sbyte(int(max(-W, min(W, v))))


out = []
for h in range(360):
    out.append("E %d %d %d" % ((h,) + edge(h)))
for u in range(-128, 128):
    for v in range(-128, 128):
        h = hue_of(u, v)
        out.append("H %d %d %d" % (u, v, h))
        hs = 0 if h == 555 else h
        out.append("S %d %d %d %d" % (u, v, hs, sat_of(u, v, hs)))
for s in range(-128, 128):
    for h in range(0, 360):
        out.append("C %d %d %d %d" % ((s, h) + offsets(s, h)))
print("\n".join(out))
