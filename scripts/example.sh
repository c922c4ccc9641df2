#!/usr/bin/env bash
# Builds both programs and runs each on its example input set, in batch, under out/.
# Each run deletes its command file, so it works on a fresh copy of the inputs.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DBUILD_BENCHMARKS=OFF >/dev/null
cmake --build build -j "$(nproc)" --target korvadin bralvine

run() {  # run <program> <example folder> <command file>
  local program=$1 folder=$2 command=$3
  rm -rf "out/$folder" && mkdir -p out && cp -r "examples/$folder" "out/$folder"
  echo "== $program $command (in out/$folder)"
  (cd "out/$folder" && "../../build/apps/$program" "$command" </dev/null)
}
run korvadin korvadin batch.cmd
echo "-- Korvadin's reports: out/korvadin/ (detail, summary and log files named in batch.cmd)"
run bralvine bralvine bralvine.cmd
echo "-- Bralvine's report: out/bralvine/ (the report file named in bralvine.cmd)"
