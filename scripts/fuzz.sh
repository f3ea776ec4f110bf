#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build, side by side: each first over its
# seed corpus, then for its own fixed time, as many at once as JOBS (the cores
# by default) and the memory allow. Any finding, undefined behaviour included,
# fails the run once every target has finished.
set -euo pipefail
build=${1:?usage: fuzz.sh BUILD_DIR [SECONDS] [JOBS]}
seconds=${2:-20}
jobs=${3:-$(nproc)}
manifest="$build/fuzz-targets.txt"
[ -f "$manifest" ] || { echo "no fuzz targets listed in $manifest" >&2; exit 1; }

# Sanitizer reports stop the target, as in the sanitizer builds of the tests.
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# Each target may grow to rss_mb; together they stay within four fifths of the
# machine's memory, with fewer at once rather than less each.
mem_mb=$(( $(awk '/^MemTotal:/ {print $2}' /proc/meminfo) / 1024 * 4 / 5 ))
rss_mb=2048
if (( jobs * rss_mb > mem_mb )); then
  rss_mb=$(( mem_mb / jobs ))
  if (( rss_mb < 1024 )); then
    rss_mb=1024
    jobs=$(( mem_mb / rss_mb > 0 ? mem_mb / rss_mb : 1 ))
  fi
fi

# A title document's load is bounded by its load budget, which charges the
# rendering's real work: the heaviest title the editor makes (three full-frame
# boxes of its largest characters with every effect) takes the title fuzz
# target (a load, a save and a load back) some 4 s under the fuzz build's
# instrumentation, and a title at the budget's limit a little more.
unit_timeout=10

run_one() {
  local target=$1 corpus=$2 work status=0
  work=$(mktemp -d)
  if [ -n "$corpus" ] && [ -d "$corpus" ]; then cp -r "$corpus"/. "$work"/; fi
  "$build/bin/$target" -max_total_time="$seconds" -timeout="$unit_timeout" -rss_limit_mb="$rss_mb" \
      -print_final_stats=0 -artifact_prefix="$build/fuzz-findings-$target-" "$work" \
      >"$build/fuzz-$target.log" 2>&1 || status=$?
  rm -rf "$work"
  return "$status"
}

declare -A running=()
failed=()
count=0
# Waits for one target to end and records how it ended.
reap() {
  local pid status=0
  wait -n -p pid || status=$?
  if (( status != 0 )); then failed+=("${running[$pid]}"); fi
  unset "running[$pid]"
}

echo "fuzz: targets for ${seconds}s each, $jobs at once, ${rss_mb} MB each"
while IFS='|' read -r target corpus; do
  [ -n "$target" ] || continue
  while (( ${#running[@]} >= jobs )); do reap; done
  run_one "$target" "$corpus" &
  running[$!]=$target
  count=$((count + 1))
done < "$manifest"
while (( ${#running[@]} > 0 )); do reap; done

if (( ${#failed[@]} > 0 )); then
  for target in "${failed[@]}"; do
    echo "fuzz: $target failed"
    tail -n 60 "$build/fuzz-$target.log"
  done
  exit 1
fi
echo "fuzz: $count targets ran clean"
