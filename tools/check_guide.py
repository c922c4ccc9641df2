#!/usr/bin/env python3
"""Checks that what the user guide shows of the example files is their text.

In docs/*.md a file (or some of its lines) is shown as a fenced block right after a
marker line:

    <!-- file: examples/korvadin/gendata.dat -->
    <!-- file: examples/korvadin/reports/detail.out lines 6-27 -->

and the block must hold exactly those lines of that file, TABs and blanks included.

With --korvadin and --bralvine it also runs both programs on fresh copies of their
example sets and checks that they write the reports kept in examples/*/reports/, so
that the reports the guide reads line by line are the programs' own. After a change
that alters a report on purpose, copy the new reports there (scripts/example.sh
writes them into out/).
"""
import argparse
import filecmp
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MARKER = re.compile(r"^<!-- file: (\S+)(?: lines (\d+)-(\d+))? -->$")


def file_lines(path):
    with open(os.path.join(ROOT, path), encoding="latin-1", newline="") as f:
        text = f.read()
    return text.split("\n")[:-1] if text.endswith("\n") else text.split("\n")


def shown_blocks(doc):
    """(marker line number, file, first line, last line, block lines) of a page."""
    with open(doc, encoding="utf-8") as f:
        lines = f.read().split("\n")
    problems, blocks = [], []
    for i, line in enumerate(lines):
        m = MARKER.match(line)
        if not m:
            if line.startswith("<!-- file:"):
                problems.append(f"{doc}:{i + 1}: a file marker that cannot be read: {line}")
            continue
        j = i + 1
        fence = lines[j] if j < len(lines) else ""
        if not fence.startswith("```"):
            problems.append(f"{doc}:{i + 1}: the marker is not followed by a fenced block")
            continue
        end = j + 1
        while end < len(lines) and lines[end] != "```":
            end += 1
        if end == len(lines):
            problems.append(f"{doc}:{j + 1}: the fenced block is not closed")
            continue
        first = int(m.group(2)) if m.group(2) else None
        last = int(m.group(3)) if m.group(3) else None
        blocks.append((i + 1, m.group(1), first, last, lines[j + 1:end]))
    return problems, blocks


def check_docs():
    problems = []
    docs = sorted(glob.glob(os.path.join(ROOT, "docs", "*.md")))
    count = 0
    for doc in docs:
        found, blocks = shown_blocks(doc)
        problems += found
        for line, path, first, last, shown in blocks:
            count += 1
            where = f"{os.path.relpath(doc, ROOT)}:{line}"
            if not path.startswith("examples/") or not os.path.isfile(os.path.join(ROOT, path)):
                problems.append(f"{where}: {path} is no file of examples/")
                continue
            lines = file_lines(path)
            if first is not None:
                if not 1 <= first <= last <= len(lines):
                    problems.append(f"{where}: lines {first}-{last} of {path}, which has "
                                    f"{len(lines)}")
                    continue
                lines = lines[first - 1:last]
            if shown != lines:
                for k, (a, b) in enumerate(zip(shown + [None] * len(lines), lines + [None] * len(shown))):
                    if a != b:
                        problems.append(f"{where}: block line {k + 1} differs from {path}"
                                        f" line {k + (first or 1)}: shown {a!r}, file {b!r}")
                        break
    return count, problems


def check_reports(korvadin, bralvine):
    runs = [(korvadin, "korvadin", "batch.cmd"), (bralvine, "bralvine", "bralvine.cmd")]
    problems = []
    env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
    for program, folder, command in runs:
        source = os.path.join(ROOT, "examples", folder)
        with tempfile.TemporaryDirectory() as tmp:
            work = os.path.join(tmp, folder)
            shutil.copytree(source, work)
            result = subprocess.run([os.path.abspath(program), command], cwd=work, env=env,
                                    stdin=subprocess.DEVNULL, capture_output=True)
            if result.returncode != 0:
                problems.append(f"{folder}: {command} ended with exit code {result.returncode}: "
                                f"{result.stderr.decode(errors='replace')}")
                continue
            for expected in sorted(glob.glob(os.path.join(source, "reports", "*"))):
                written = os.path.join(work, os.path.basename(expected))
                if not os.path.exists(written):
                    problems.append(f"{folder}: the run wrote no {os.path.basename(expected)}")
                elif not filecmp.cmp(expected, written, shallow=False):
                    problems.append(f"{folder}: {os.path.basename(expected)} differs from "
                                    f"{os.path.relpath(expected, ROOT)}")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--korvadin", help="the korvadin program, to check the example reports")
    parser.add_argument("--bralvine", help="the bralvine program, to check the example reports")
    args = parser.parse_args()
    if bool(args.korvadin) != bool(args.bralvine):
        parser.error("give both programs or neither")
    if args.korvadin:
        problems = check_reports(args.korvadin, args.bralvine)
        print(f"example reports: {'%d problems' % len(problems) if problems else 'as kept'}")
    else:
        count, problems = check_docs()
        print(f"{count} shown files checked")
    for p in problems:
        print(p, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
