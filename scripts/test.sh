#!/usr/bin/env bash
# Builds everything and runs every test, then the same tests built with
# AddressSanitizer and UndefinedBehaviorSanitizer, where each fuzz target also replays
# its kept corpus (fuzz/corpus/). Exit code is non-zero when any test fails, any
# sanitizer reports or a kept fuzz input fails again. Longer random fuzzing is a
# command of its own: scripts/run_fuzzers.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs="$(nproc)"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DBUILD_BENCHMARKS=ON >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

# The sanitizer build (clang, for libFuzzer) holds the tests and the fuzz targets,
# whose corpus replays are among its tests.
cmake -S . -B build-sanitize -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Release \
  -DSANITIZE=ON -DBUILD_FUZZERS=ON -DBUILD_BENCHMARKS=OFF >/dev/null
cmake --build build-sanitize -j "$jobs"
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan_suppressions.txt:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1"
ctest --test-dir build-sanitize --output-on-failure -j "$jobs"
