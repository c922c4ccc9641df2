#!/usr/bin/env python3
"""Times one benchmark program of this work tree against the same program of an older
commit, side by side in one run.

The commit is unpacked (git archive) and built in a folder of its own, the work tree in
another; then the two programs run in turn, round after round, so that both see the
same load on a shared machine, and the table gives each benchmark's median per build.

    python3 bench/compare_builds.py 81ed122 --rounds 15
    python3 bench/compare_builds.py 81ed122 --program overlay_bench --filter Station
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def run(command, **kwargs):
    return subprocess.run(command, check=True, **kwargs)


def build(source, folder, program):
    run(["cmake", "-S", source, "-B", folder, "-DCMAKE_BUILD_TYPE=Release",
         "-DBUILD_BENCHMARKS=ON"], stdout=subprocess.DEVNULL)
    run(["cmake", "--build", folder, "-j", str(os.cpu_count() or 2), "--target", program],
        stdout=subprocess.DEVNULL)
    return os.path.join(folder, "bench", program)


def unpack(commit, folder):
    os.makedirs(folder, exist_ok=True)
    archive = subprocess.run(["git", "-C", ROOT, "archive", commit], check=True,
                             stdout=subprocess.PIPE).stdout
    run(["tar", "-x", "-C", folder], input=archive)


def times(binary, pattern, min_time):
    """One pass of the program: real time per benchmark, in microseconds."""
    out = subprocess.run([binary, "--benchmark_format=json",
                          f"--benchmark_filter={pattern}",
                          f"--benchmark_min_time={min_time}"],
                         check=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
    scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}
    return {b["name"]: b["real_time"] * scale[b["time_unit"]]
            for b in json.loads(out)["benchmarks"] if b.get("run_type") != "aggregate"}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("commit", help="the older commit, e.g. 81ed122")
    parser.add_argument("--program", default="layered_elastic_bench")
    parser.add_argument("--filter", default=".", help="benchmark name pattern")
    parser.add_argument("--rounds", type=int, default=11)
    parser.add_argument("--min-time", default="0.5", help="seconds per benchmark and pass")
    parser.add_argument("--folder", default=os.path.join(tempfile.gettempdir(), "compare_builds"))
    args = parser.parse_args()

    commit = subprocess.run(["git", "-C", ROOT, "rev-parse", "--short", args.commit],
                            check=True, stdout=subprocess.PIPE, text=True).stdout.strip()
    source = os.path.join(args.folder, commit, "source")
    unpack(commit, source)
    old = build(source, os.path.join(args.folder, commit, "build"), args.program)
    new = build(ROOT, os.path.join(args.folder, "work_tree"), args.program)

    samples = {"old": {}, "new": {}}
    for round_index in range(args.rounds):
        # Alternate which build goes first, so neither always runs on a warmer machine.
        order = [("old", old), ("new", new)] if round_index % 2 == 0 else [("new", new),
                                                                         ("old", old)]
        for label, binary in order:
            for name, value in times(binary, args.filter, args.min_time).items():
                samples[label].setdefault(name, []).append(value)
        print(f"round {round_index + 1} of {args.rounds}", file=sys.stderr)

    print(f"{'benchmark':<34} {commit + ' (us)':>14} {'work tree (us)':>15} {'speed-up':>9}")
    for name in samples["old"]:
        before = statistics.median(samples["old"][name])
        after = statistics.median(samples["new"].get(name, [float("nan")]))
        print(f"{name:<34} {before:>14.1f} {after:>15.1f} {before / after:>8.2f}x")


if __name__ == "__main__":
    main()
