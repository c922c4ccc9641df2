#!/usr/bin/env bash
# Fuzzes every libFuzzer target of BUILD_DIR (default build-sanitize) for SECONDS
# (default 300), all at once, each starting from its kept corpus in fuzz/corpus/.
# The exit code is non-zero when a target finds a crash, a trap, a sanitizer report,
# a leak, an excess of memory or a time-out; the input that did it is kept in
# BUILD_DIR/fuzz-findings/, in a folder of this run named in the output, ready to be
# added to fuzz/corpus/<target>/ with its fix. The test command only replays the kept
# corpus (the fuzz_replay_* tests), so that its verdict never depends on chance.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build-sanitize}"
seconds="${2:-300}"
findings="$build/fuzz-findings/$(date +%Y%m%d-%H%M%S)"
work="$(mktemp -d)"  # what reaches new code: it helps this run only
trap 'rm -rf "$work"' EXIT
mkdir -p "$findings"

status=0
pids=()
names=()
for target in free_format_reader record_reader station_record format_writer; do
  mkdir -p "$work/$target"
  "$build/fuzz/${target}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$findings/$target-" \
    "$work/$target" "fuzz/corpus/$target" >"$findings/$target.log" 2>&1 &
  pids+=($!)
  names+=("$target")
done
for i in "${!pids[@]}"; do
  target="${names[$i]}"
  if wait "${pids[$i]}"; then
    runs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$findings/$target.log" | grep -o '[0-9]*$')
    echo "fuzz $target: ${runs:-?} inputs, nothing found"
    rm -f "$findings/$target.log"
  else
    status=1
    echo "fuzz $target: FAILED"
    tail -n 60 "$findings/$target.log"
    ls "$findings/$target-"* 2>/dev/null | sed 's/^/  input: /'
  fi
done
if [ -z "$(ls -A "$findings")" ]; then
  rmdir "$findings"
else
  echo "fuzz inputs and logs kept in $findings"
fi
exit "$status"
