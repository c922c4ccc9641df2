#!/usr/bin/env bash
# Runs every libFuzzer target of BUILD_DIR (default build-sanitize) for SECONDS
# (default 20), all at once, each seeded from examples/. Exit code non-zero when a
# target finds a crash, a trap, a sanitizer report, a leak or a time-out; the input
# that did it is kept and named.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build-sanitize}"
seconds="${2:-20}"
work="$(mktemp -d)"
examples=examples

# Seeds, each a file: the example inputs as they are, cut into what each target reads.
mkdir -p "$work"/seeds/{free_format_reader,record_reader,station_record,format_writer}
n=0
for file in "$examples"/korvadin/*.dat "$examples"/bralvine/{standard,general,traffic}.dat; do
  for pattern in '\x00' '\x55' '\xaa' '\xff'; do  # the first byte picks the targets
    n=$((n + 1))
    { printf "$pattern"; cat "$file"; } >"$work/seeds/free_format_reader/$n"
  done
  cp "$file" "$work/seeds/record_reader/$n"
done
stations="$examples/bralvine/stations.dat"
records=$(($(stat -c %s "$stations") / 231))
for ((r = 0; r < records; r++)); do
  dd if="$stations" of="$work/seeds/station_record/$r" bs=231 skip="$r" count=1 status=none
done
# Formats the programs write with, each with items made of an example's bytes.
n=0
while IFS= read -r format; do
  n=$((n + 1))
  { printf '%s\n' "$format"; head -c 24 "$examples/korvadin/deflect.dat"; } \
    >"$work/seeds/format_writer/$n"
done <fuzz/formats.txt

status=0
pids=()
names=()
for target in free_format_reader record_reader station_record format_writer; do
  mkdir -p "$work/corpus/$target"
  "$build/fuzz/${target}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$work/$target-" \
    "$work/corpus/$target" "$work/seeds/$target" >"$work/$target.log" 2>&1 &
  pids+=($!)
  names+=("$target")
done
for i in "${!pids[@]}"; do
  target="${names[$i]}"
  if wait "${pids[$i]}"; then
    runs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$work/$target.log" | grep -o '[0-9]*$')
    echo "fuzz $target: ${runs:-?} inputs, nothing found"
  else
    status=1
    echo "fuzz $target: FAILED"
    tail -n 60 "$work/$target.log"
    ls "$work/$target-"* 2>/dev/null | sed 's/^/  input: /'
  fi
done
if [ "$status" -eq 0 ]; then rm -rf "$work"; else echo "fuzz inputs and logs kept in $work"; fi
exit "$status"
