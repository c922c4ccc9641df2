#!/usr/bin/env python3
"""Writes stations.dat, the example's station file: 231-byte little-endian records.

Station 1 is a conventional pavement (old asphalt, seasonal base and subgrade);
station 2 has a stress-dependent granular base and subgrade over a stiff bottom.
Run it from this folder: python3 make_stations.py
"""
import struct

RECORD = struct.Struct("<79sh10s5fh4f4f4f4f4f4f4fhf")
assert RECORD.size == 231


def station(route, units, name, overlay, hmin, inc, layers, itmax=50, tol=1.0):
    """overlay: (modulus, poisson, unit weight); layers: up to four tuples of
    (material code, poisson, thickness, modulus, k1, k2, unit weight)."""
    slots = [list(l) for l in layers] + [[0.0] * 7] * (4 - len(layers))
    column = lambda i: [float(s[i]) for s in slots]
    return RECORD.pack(route.ljust(79).encode(), units, name.ljust(10).encode(),
                       overlay[0], overlay[1], hmin, inc, overlay[2], len(layers),
                       *column(0), *column(1), *column(2), *column(3), *column(4),
                       *column(5), *column(6), itmax, tol)


ROUTE = "State Route 12, milepost 4.0 to 6.5"
records = [
    station(ROUTE, 1, "STA 10+00", (500.0, 0.35, 145.0), 2.0, 0.5, [
        (0, 0.35, 4.0, 400.0, 0.0, 0.0, 145.0),   # old asphalt
        (3, 0.40, 8.0, 30.0, 0.0, 0.0, 130.0),    # crushed stone base
        (4, 0.45, 0.0, 10.0, 0.0, 0.0, 120.0),    # clay subgrade
    ]),
    station("", 1, "STA 25+00", (500.0, 0.35, 145.0), 2.0, 0.5, [
        (0, 0.35, 3.0, 350.0, 0.0, 0.0, 145.0),   # old asphalt
        (1, 0.40, 10.0, 25.0, 30.0, 0.5, 135.0),   # granular base, bulk-stress model
        (2, 0.45, 120.0, 8.0, 6.0, -0.2, 120.0),  # silty subgrade, deviator model
        (6, 0.30, 0.0, 1000.0, 0.0, 0.0, 150.0),  # bedrock
    ]),
]
with open("stations.dat", "wb") as out:
    out.write(b"".join(records))
