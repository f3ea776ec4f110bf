"""Reads a DVD file-system image (ISO 9660 + UDF 1.02) on its own terms and
prints what it finds as lines of words: every descriptor tag's checksum and CRC checked
with binascii.crc_hqx (the ECMA-167 CRC), the UDF tree walked from the anchor,
the ISO tree walked from the path table.

usage: check_disc_image.py IMAGE
"""
import binascii
import struct
import sys

S = 2048
img = open(sys.argv[1], "rb").read()
errors = []


def u16(o): return struct.unpack_from("<H", img, o)[0]
def u32(o): return struct.unpack_from("<I", img, o)[0]
def u64(o): return struct.unpack_from("<Q", img, o)[0]


def tag(off, want_id, want_loc, what):
    tid, ver, cks, _, serial, crc, crclen, loc = struct.unpack_from("<HHBBHHHI", img, off)
    t = img[off:off + 16]
    if (sum(t) - t[4]) & 0xFF != cks:
        errors.append(f"{what}: tag checksum")
    if binascii.crc_hqx(img[off + 16:off + 16 + crclen], 0) != crc:
        errors.append(f"{what}: tag CRC")
    if tid != want_id:
        errors.append(f"{what}: tag id {tid}, not {want_id}")
    if want_loc is not None and loc != want_loc:
        errors.append(f"{what}: tag location {loc}, not {want_loc}")
    if ver != 2 or serial != 1:
        errors.append(f"{what}: version {ver} serial {serial}")
    return crclen


def dstring(off, size):
    n = img[off + size - 1]
    if n == 0:
        return ""
    if img[off] != 8:
        errors.append(f"dstring at {off}: compression {img[off]}")
    return img[off + 1:off + n].decode("latin-1")


out = {}

# ---- volume recognition ----
if img[16 * S:16 * S + 7] != b"\x01CD001\x01":
    errors.append("no ISO primary volume descriptor")
if img[17 * S:17 * S + 7] != b"\xffCD001\x01":
    errors.append("no ISO terminator")
for i, ident in enumerate([b"BEA01", b"NSR02", b"TEA01"]):
    if img[(18 + i) * S:(18 + i) * S + 7] != b"\x00" + ident + b"\x01":
        errors.append(f"no {ident!r}")

# ---- volume descriptor sequences ----
expected_lengths = {1: 496, 4: 496, 5: 496, 6: 430, 7: 8, 8: 496}
for first in (32, 48):
    for k, tid in enumerate([1, 4, 5, 6, 7, 8]):
        crclen = tag((first + k) * S, tid, first + k, f"sector {first + k}")
        if crclen != expected_lengths[tid]:
            errors.append(f"sector {first + k}: CRC length {crclen}")
for k in range(6):
    a, b = img[(32 + k) * S + 16:(33 + k) * S], img[(48 + k) * S + 16:(49 + k) * S]
    if a != b:
        errors.append(f"reserve descriptor {48 + k} differs from {32 + k}")

pvd = 32 * S
out["udf_volume_id"] = dstring(pvd + 24, 32)
out["udf_volume_set_id"] = dstring(pvd + 72, 128)
pd = 34 * S
P = u32(pd + 188)
out["partition_start"] = P
out["partition_length"] = u32(pd + 192)
lvd = 35 * S
out["lv_id"] = dstring(lvd + 84, 128)
fsd_len, fsd_block = u32(lvd + 248), u32(lvd + 252)
if u32(lvd + 212) != S or u32(lvd + 432) != 4096 or u32(lvd + 436) != 64:
    errors.append("logical volume descriptor fields")
if img[lvd + 440:lvd + 446] != bytes([1, 6, 1, 0, 0, 0]):
    errors.append("partition map")

lvid = 64 * S
if tag(lvid, 9, 64, "integrity descriptor") != 118:
    errors.append("integrity CRC length")
tag(65 * S, 8, 65, "sector 65")
out["lvid"] = {
    "next_unique_id": u64(lvid + 40),
    "partitions": u32(lvid + 72),
    "size": u32(lvid + 84),
    "files": u32(lvid + 88 + 32),
    "dirs": u32(lvid + 88 + 36),
    "integrity": u32(lvid + 28),
}

anchor = 256 * S
tag(anchor, 2, 256, "anchor")
if (u32(anchor + 16), u32(anchor + 20), u32(anchor + 24), u32(anchor + 28)) != (32768, 32, 32768, 48):
    errors.append("anchor extents")

# ---- UDF tree ----
fsd = (P + fsd_block) * S
tag(fsd, 256, fsd_block, "file set descriptor")
tag(fsd + S, 8, fsd_block + 1, "file set terminator")
out["file_set_id"] = dstring(fsd + 304, 32)
root_len, root_block = u32(fsd + 400), u32(fsd + 404)
udf_files = {}
udf_dirs = []
unique_ids = []


def file_entry(block, what):
    off = (P + block) * S
    crclen = tag(off, 261, block, what)
    l_ea, l_ad = u32(off + 168), u32(off + 172)
    if crclen != 176 - 16 + l_ea + l_ad:
        errors.append(f"{what}: CRC length {crclen}")
    if l_ea != 132:
        errors.append(f"{what}: extended attributes {l_ea}")
    ea = off + 176
    tag(ea, 262, block, what + " EA header")
    if (u32(ea + 16), u32(ea + 20)) != (24, 132):
        errors.append(f"{what}: EA locations")
    for at, length, name in ((ea + 24, 52, b"*UDF FreeEASpace"), (ea + 76, 56, b"*UDF DVD CGMS Info")):
        if u32(at) != 2048 or img[at + 4] != 1 or u32(at + 8) != length:
            errors.append(f"{what}: EA at {at - ea}")
        if img[at + 17:at + 17 + len(name)] != name:
            errors.append(f"{what}: EA name {name!r}")
        if u16(at + 48) != sum(img[at:at + 48]) & 0xFFFF:
            errors.append(f"{what}: EA header checksum")
    if u16(off + 34) & 7 != 0:
        errors.append(f"{what}: not short descriptors")
    ads = []
    for i in range(l_ad // 8):
        a = off + 176 + l_ea + 8 * i
        ads.append([u32(a) & 0x3FFFFFFF, u32(a + 4)])
    unique_ids.append(u64(off + 160))
    return {
        "type": img[off + 27],
        "size": u64(off + 56),
        "blocks": u64(off + 64),
        "links": u16(off + 48),
        "permissions": u32(off + 44),
        "ads": ads,
        "unique_id": u64(off + 160),
        "time": list(struct.unpack_from("<HhBBBBB", img, off + 84)),
    }


def walk(block, parent_block, path):
    fe = file_entry(block, f"directory {path or '/'}")
    udf_dirs.append(path or "/")
    if fe["type"] != 4 or len(fe["ads"]) != 1:
        errors.append(f"directory {path}: type/ads")
        return
    length, first = fe["ads"][0]
    data_off = (P + first) * S
    pos = 0
    children = []
    while pos < length:
        o = data_off + pos
        block_of_fid = first + pos // S
        crclen = tag(o, 257, block_of_fid, f"FID {path}+{pos}")
        chars, lfi = img[o + 18], img[o + 19]
        icb_len, icb_block = u32(o + 20), u32(o + 24)
        liu = u16(o + 36)
        name = img[o + 38 + liu:o + 38 + liu + lfi]
        size = (38 + liu + lfi + 3) & ~3
        if crclen != size - 16:
            errors.append(f"FID {path}+{pos}: CRC length")
        if icb_len != S:
            errors.append(f"FID {path}+{pos}: ICB length")
        if chars & 8:
            if icb_block != parent_block or pos != 0:
                errors.append(f"{path}: parent entry")
        else:
            if name[:1] != b"\x08":
                errors.append(f"{path}: name compression")
            children.append((chars, name[1:].decode("latin-1"), icb_block))
        pos += size
    for chars, name, icb in children:
        child = f"{path}/{name}"
        if chars & 2:
            walk(icb, block, child)
        else:
            fe = file_entry(icb, f"file {child}")
            if fe["type"] != 5:
                errors.append(f"{child}: file type")
            udf_files[child] = {
                "sector": P + fe["ads"][0][1] if fe["ads"] else None,
                "size": fe["size"],
                "blocks": fe["blocks"],
                "ads": fe["ads"],
                "unique_id": fe["unique_id"],
                "time": fe["time"],
            }
    out.setdefault("udf_order", {})[path or "/"] = [n for _, n, _ in children]


walk(root_block, root_block, "")
out["udf_files"] = udf_files
out["udf_dirs"] = udf_dirs
out["max_unique_id"] = max(unique_ids)

# ---- ISO 9660 tree ----
iso = 16 * S
out["iso_volume_id"] = img[iso + 40:iso + 72].decode("latin-1").rstrip()
vs_le, vs_be = struct.unpack_from("<I", img, iso + 80)[0], struct.unpack_from(">I", img, iso + 84)[0]
if vs_le != vs_be:
    errors.append("ISO volume size byte orders differ")
out["iso_volume_size"] = vs_le
pt_size = u32(iso + 132)
if struct.unpack_from(">I", img, iso + 136)[0] != pt_size:
    errors.append("path table size byte orders")
l_loc, m_loc = u32(iso + 140), struct.unpack_from(">I", img, iso + 148)[0]
out["path_table"] = []
o = 0
while o < pt_size:
    a, b = l_loc * S + o, m_loc * S + o
    n = img[a]
    ext_l, par_l = struct.unpack_from("<IH", img, a + 2)
    ext_m, par_m = struct.unpack_from(">IH", img, b + 2)
    if (ext_l, par_l) != (ext_m, par_m) or img[a + 8:a + 8 + n] != img[b + 8:b + 8 + n]:
        errors.append("type-L and type-M path tables differ")
    out["path_table"].append([img[a + 8:a + 8 + n].decode("latin-1").strip("\0"), ext_l, par_l])
    o += 8 + n + (n & 1)

iso_files = {}
names_of = {1: ""}
for i, (name, extent, parent) in enumerate(out["path_table"], start=1):
    path = "" if i == 1 else f"{names_of[parent]}/{name}"
    names_of[i] = path
    pos = extent * S
    rec = img[pos]
    first_len = u32(pos + 10)
    end = pos + first_len
    while pos < end:
        rec = img[pos]
        if rec == 0:
            pos = (pos // S + 1) * S
            continue
        if (pos % S) + rec > S:
            errors.append(f"ISO record crosses a sector in {path}")
        nlen = img[pos + 32]
        name_b = img[pos + 33:pos + 33 + nlen]
        le, be = u32(pos + 2), struct.unpack_from(">I", img, pos + 6)[0]
        dle, dbe = u32(pos + 10), struct.unpack_from(">I", img, pos + 14)[0]
        if le != be or dle != dbe:
            errors.append(f"ISO record byte orders in {path}")
        if not (img[pos + 25] & 2):
            iso_files[f"{path}/{name_b.decode('latin-1')}"] = {
                "extent": le, "size": dle, "date": list(img[pos + 18:pos + 25])}
        pos += rec
out["iso_files"] = iso_files
# One fact a line, words separated by blanks, for the test to read.
for e in errors:
    print("error", e.replace(" ", "_"))
print("volume", out["udf_volume_id"], out["lv_id"], out["file_set_id"], out["iso_volume_id"],
      out["iso_volume_size"], out["udf_volume_set_id"])
print("partition", out["partition_start"], out["partition_length"])
lv = out["lvid"]
print("lvid", lv["next_unique_id"], lv["files"], lv["dirs"], lv["size"], lv["partitions"], lv["integrity"])
print("unique", out["max_unique_id"])
for path, f in udf_files.items():
    ads = " ".join(f"{a} {b}" for a, b in f["ads"])
    print("udf", path, f["sector"] if f["sector"] is not None else -1, f["size"], f["blocks"],
          " ".join(map(str, f["time"])), len(f["ads"]), ads)
for d, names in out["udf_order"].items():
    print("order", d, *names)
for path, f in iso_files.items():
    print("iso", path, f["extent"], f["size"], *f["date"])
for name, extent, parent in out["path_table"]:
    print("pathtable", name or "/", extent, parent)
