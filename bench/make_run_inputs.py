#!/usr/bin/env python3
"""Writes large input sets for timing whole runs of the two programs.

    python3 bench/make_run_inputs.py korvadin 10000 /tmp/korvadin_run
    python3 bench/make_run_inputs.py bralvine 1000 /tmp/bralvine_run

Korvadin: the example's standard value and general data files and a deflection data
file of N stations with three drops each, taken in turn from the example's stations and
varied a little (loads, deflections, thicknesses), with a batch command file run.cmd.
Bralvine: the example's standard value, general and traffic files and a station file
of N records, the example's two kinds of station (seasonal layers; stress-dependent
layers on a stiff bottom) in turn with varied thicknesses and moduli, with run.cmd.

Each run deletes its command file: copy run.cmd before every timed run, e.g.

    cd /tmp/korvadin_run && hyperfine -w 1 -r 5 \\
        -p 'cp run.cmd cmd' 'env -u DISPLAY /path/to/build/apps/korvadin cmd'
"""

import math
import os
import shutil
import struct
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
EXAMPLES = os.path.join(ROOT, "examples")


def vary(k, amplitude):
    """A smooth, repeatable factor near 1 for station k."""
    return 1.0 + amplitude * math.sin(0.37 * k + 0.11 * (k % 7))


def korvadin(count, folder):
    source = os.path.join(EXAMPLES, "korvadin")
    for name in ("standard.dat", "gendata.dat"):
        shutil.copy(os.path.join(source, name), folder)
    with open(os.path.join(source, "deflect.dat")) as f:
        lines = [line.split() for line in f.read().splitlines()]
    route, body = " ".join(lines[0]), lines[1:]
    stations = []
    while body:
        head, drops = body[0], int(body[0][1])
        stations.append((head, body[1:1 + drops]))
        body = body[1 + drops:]
    # Three drops a station: stations with fewer repeat their last drop at a higher load.
    out = [route]
    for k in range(count):
        head, drops = stations[k % len(stations)]
        drops = (drops + [drops[-1]] * 3)[:3]
        thickness = [float(t) * vary(k, 0.1) if float(t) > 0 else 0.0 for t in head[2:6]]
        out.append(f"KM{k:05d} 3 " + " ".join(f"{t:.1f}" for t in thickness) +
                   f" {head[6]} {head[7]}")
        for d, drop in enumerate(drops):
            scale = vary(k + 3 * d, 0.06) * (1.0 + 0.05 * d)
            load = float(drop[0]) * (1.0 + 0.05 * d)
            out.append(f"{load:.0f} " + " ".join(f"{float(v) * scale:.0f}" for v in drop[1:]))
    with open(os.path.join(folder, "deflect.dat"), "w") as f:
        f.write("\n".join(out) + "\n")
    with open(os.path.join(folder, "run.cmd"), "w") as f:
        f.write("9\nstandard.dat\ngendata.dat\ndeflect.dat\ndetail.out\nsummary.out\n"
                "korvadin.log\n")


RECORD = struct.Struct("<79sh10s5fh4f4f4f4f4f4f4fhf")  # 231 bytes, little-endian


def station_record(route, name, overlay, hmin, inc, layers, itmax=50, tol=1.0):
    """overlay: (modulus, poisson, unit weight); layers: up to four tuples of
    (material code, poisson, thickness, modulus, k1, k2, unit weight)."""
    slots = [list(layer) for layer in layers] + [[0.0] * 7] * (4 - len(layers))
    column = [[float(slot[i]) for slot in slots] for i in range(7)]
    return RECORD.pack(route.ljust(79).encode(), 1, name.ljust(10).encode(), overlay[0],
                       overlay[1], hmin, inc, overlay[2], len(layers),
                       *[value for values in column for value in values], itmax, tol)


def bralvine(count, folder):
    source = os.path.join(EXAMPLES, "bralvine")
    for name in ("standard.dat", "general.dat", "traffic.dat"):
        shutil.copy(os.path.join(source, name), folder)
    records = []
    for k in range(count):
        route = "Timing route, generated" if k == 0 else ""
        name = f"STA {k:05d}"
        f = vary(k, 0.15)
        if k % 2 == 0:
            layers = [(0, 0.35, 4.0 * f, 400.0 / f, 0.0, 0.0, 145.0),
                      (3, 0.40, 8.0 * f, 30.0 * f, 0.0, 0.0, 130.0),
                      (4, 0.45, 0.0, 10.0 * f, 0.0, 0.0, 120.0)]
        else:
            layers = [(0, 0.35, 3.0 * f, 350.0 / f, 0.0, 0.0, 145.0),
                      (1, 0.40, 10.0 * f, 25.0, 30.0 * f, 0.5, 135.0),
                      (2, 0.45, 120.0, 8.0, 6.0 * f, -0.2, 120.0),
                      (6, 0.30, 0.0, 1000.0, 0.0, 0.0, 150.0)]
        records.append(station_record(route, name, (500.0, 0.35, 145.0), 2.0, 0.5, layers))
    with open(os.path.join(folder, "stations.dat"), "wb") as out:
        out.write(b"".join(records))
    with open(os.path.join(folder, "run.cmd"), "w") as out:
        out.write("standard.dat\ngeneral.dat\ntraffic.dat\nstations.dat\nreport.txt\n")


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in ("korvadin", "bralvine"):
        sys.exit(__doc__)
    program, count, folder = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    os.makedirs(folder, exist_ok=True)
    (korvadin if program == "korvadin" else bralvine)(count, folder)


if __name__ == "__main__":
    main()
