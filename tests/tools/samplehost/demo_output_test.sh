#!/usr/bin/env bash
# What `make demo` leaves: the sample host, given an output folder, keeps
# every job's results there (the README lists them), and a second run into
# the same folder makes the same files anew (not the same bytes: the disc
# image and the titles carry the time they were made).
set -euo pipefail
host=${1:?usage: demo_output_test.sh SAMPLEHOST WORK}
work=${2:?usage: demo_output_test.sh SAMPLEHOST WORK}
fail() { echo "demo output test: $*" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work"
"$host" "$work/out" > "$work/first.log" || fail "the sample host failed (see $work/first.log)"
for file in dvd/title.m2v dvd/title.pcm dvd/disc/VIDEO_TS/VIDEO_TS.IFO dvd/disc/VIDEO_TS/VTS_01_1.VOB \
            title/title.png title/edited-title.png title/editor.png title/savestyle.png title/full-editor.png \
            title/extended-char.png title/full-title.png title/lite-editor.png title/lite-title.png \
            render/render.m2v; do
  [ -s "$work/out/$file" ] || fail "no $file in the output folder"
done
probe() {
  ffprobe -v error -count_frames -select_streams v:0 -show_entries "stream=$1" -of default=nw=1:nk=1 \
    "$work/out/render/render.m2v"
}
codec=$(probe codec_name) frames=$(probe nb_read_frames)
[ "$codec" = mpeg2video ] && [ "$frames" = 10 ] ||
  fail "render.m2v reads as $frames pictures of '$codec', not ten MPEG-2 pictures"
# Only what the jobs made stays: the render job's store and partition go.
[ -z "$(find "$work/out/render" -mindepth 1 ! -name render.m2v ! -name .samplehost)" ] ||
  fail "the render job left its working files"

(cd "$work/out" && find . | sort) > "$work/first.files"
"$host" "$work/out" > "$work/second.log" || fail "the second run failed"
(cd "$work/out" && find . | sort) > "$work/second.files"
diff -u "$work/first.files" "$work/second.files" || fail "a second run made other files"
echo "demo output test: passed"
