"""Checks lsdvd's Python-form report of a disc against the expected model.

Arguments: report file, title count, title length in seconds, chapters,
cells, audio format. Exits 1 with the differences printed."""
import sys

report, titles, length, chapters, cells, audio = sys.argv[1:7]
scope = {}
text = open(report, errors="replace").read()
# libdvdread's banners share the report's stream.
exec(text[text.index("lsdvd = {"):], scope)
disc = scope["lsdvd"]
errors = []
tracks = disc["track"]
if len(tracks) != int(titles):
    errors.append(f"titles {len(tracks)} != {titles}")
for t in tracks:
    if abs(t["length"] - float(length)) > 0.001:
        errors.append(f"title {t['ix']} length {t['length']}")
    if len(t["chapter"]) != int(chapters):
        errors.append(f"title {t['ix']} chapters {len(t['chapter'])}")
    if len(t["cell"]) != int(cells):
        errors.append(f"title {t['ix']} cells {len(t['cell'])}")
    if [a["format"].strip() for a in t["audio"]] != [audio]:
        errors.append(f"title {t['ix']} audio {[a['format'] for a in t['audio']]}")
    if t["format"] != "PAL" or len(t["palette"]) != 16:
        errors.append(f"title {t['ix']} format {t['format']} palette {len(t['palette'])}")
if disc["provider_id"] != "QNSYSTEM DVDVIDEO AUTHOR 8.3":
    errors.append(f"provider {disc['provider_id']!r}")
print("\n".join(errors))
sys.exit(1 if errors else 0)
