#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build: first over its seed corpus, then
# for a fixed time. Fails on the first finding.
set -euo pipefail
build=${1:?usage: fuzz.sh BUILD_DIR [SECONDS]}
seconds=${2:-20}
manifest="$build/fuzz-targets.txt"
[ -f "$manifest" ] || { echo "no fuzz targets listed in $manifest" >&2; exit 1; }
count=0
while IFS='|' read -r target corpus; do
  [ -n "$target" ] || continue
  exe="$build/bin/$target"
  work=$(mktemp -d)
  if [ -n "$corpus" ] && [ -d "$corpus" ]; then cp -r "$corpus"/. "$work"/; fi
  echo "fuzz: $target (${seconds}s)"
  "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 \
         -artifact_prefix="$build/fuzz-findings-$target-" "$work" 2>"$build/fuzz-$target.log" \
    || { tail -n 60 "$build/fuzz-$target.log"; rm -rf "$work"; exit 1; }
  rm -rf "$work"
  count=$((count + 1))
done < "$manifest"
echo "fuzz: $count targets ran clean"
