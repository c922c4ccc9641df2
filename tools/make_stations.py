#!/usr/bin/env python3
"""Writes Bralvine's station file from a table of stations, and reads one back.

A station file is binary: one 231-byte little-endian record per station, nothing
between them (docs/bralvine-inputs.md gives the layout). This tool turns a table that
a person can write and read into such a file, and prints any station file as such a
table again.

The table is plain text (fields separated by blanks or TABs; a field with blanks in it
in double quotes) or CSV (fields separated by commas, as a spreadsheet saves it; a
file whose name ends in .csv is read as CSV). Blank lines and lines whose first field
starts with # are skipped. Three kinds of row, named by their first field:

  route    TEXT
      The route of the whole file, at most 79 characters; stored in record 1 only.
      Optional; at most one, before the first station.
  station  NAME UNITS OVERLAY_MODULUS OVERLAY_POISSON MIN_THICKNESS INCREMENT
           OVERLAY_UNIT_WEIGHT [ITERATION_LIMIT [TOLERANCE]]
      One station: its name (at most 10 characters), its units (0 metric: cm, MPa,
      kN/m3; 1 English: in, ksi, pcf), the overlay's modulus, Poisson's ratio, minimum
      (first trial) thickness, thickness increment and unit weight, and the iteration
      limit (default 50) and percent tolerance (default 1.0) of the solution of
      stress-dependent moduli.
  layer    CODE POISSON THICKNESS MODULUS K1 K2 UNIT_WEIGHT
      One existing layer of the station above it, from the top down: one to four
      rows, the last one the half-space. CODE is the material code 0 to 6. K1 and K2
      count only for codes 1 and 2, the thickness not for the last layer: write - (or
      0) where a value does not count.

Write a station file:   make_stations.py TABLE STATION_FILE
Check a table only:     make_stations.py --check TABLE
Print a station file:   make_stations.py --dump STATION_FILE
"""
import argparse
import csv
import decimal
import math
import os
import shlex
import stat
import struct
import sys

RECORD = struct.Struct("<79sh10s5fh4f4f4f4f4f4f4fhf")
assert RECORD.size == 231

ROUTE_LENGTH = 79
NAME_LENGTH = 10
MAX_LAYERS = 4
DEFAULT_ITERATION_LIMIT = 50
DEFAULT_TOLERANCE = 1.0
NOT_USED = ("-", "*")


class TableError(Exception):
    """A fault of the table, with the file and line it is on."""


def fail(where, text):
    raise TableError(f"{where}: {text}")


def csv_rows(path, lines):
    reader = csv.reader(lines)
    while True:
        # A quoted field may span lines: a row is named by the line it starts on.
        n = reader.line_num + 1
        try:
            fields = next(reader)
        except StopIteration:
            return
        except csv.Error as e:
            fail(f"{path}, line {n}", f"cannot split the row into fields ({e})")
        yield n, [f.strip() for f in fields]


def split_rows(path, lines):
    """(line number, fields) of every row that is not blank or a comment."""
    if path.lower().endswith(".csv"):
        rows = csv_rows(path, lines)
    else:
        rows = []
        for n, line in enumerate(lines, start=1):
            if line.lstrip().startswith("#"):
                continue
            try:
                rows.append((n, shlex.split(line, comments=False, posix=True)))
            except ValueError as e:
                fail(f"{path}, line {n}", f"cannot split the line into fields ({e})")
    for n, fields in rows:
        if not fields or all(f == "" for f in fields) or fields[0].startswith("#"):
            continue
        yield n, fields


def text_field(where, value, length, what):
    try:
        data = value.encode("ascii")
    except UnicodeEncodeError:
        fail(where, f"{what} {value!r} has characters outside ASCII")
    if len(data) > length:
        fail(where, f"{what} {value!r} has {len(data)} characters, at most {length} fit")
    return data.ljust(length)


def real_field(where, value, what, not_used_allowed=False):
    if not_used_allowed and value in NOT_USED:
        return 0.0
    try:
        number = float(value)
    except ValueError:
        fail(where, f"{what} {value!r} is not a number")
    if not math.isfinite(number) or abs(number) > 3.4e38:
        fail(where, f"{what} {value!r} does not fit a 4-byte real")
    return number


def integer_field(where, value, what, low, high):
    try:
        number = int(value)
    except ValueError:
        fail(where, f"{what} {value!r} is not a whole number")
    if not low <= number <= high:
        fail(where, f"{what} {number} lies outside {low} to {high}")
    return number


def table_lines(path, data):
    """The lines of a table read as bytes; a file that is no text table is named as such."""
    zero = data.find(b"\0")
    if zero >= 0:
        # Every station record holds zero bytes (its 2-byte units are 0 or 1), a table none.
        line = data.count(b"\n", 0, zero) + 1
        raise TableError(f"{path} is not a station table: it holds binary data (a zero byte on "
                         f"line {line}), as a station file does (to print a station file as a "
                         f"table: make_stations.py --dump {path})")
    try:
        # Windows editors and spreadsheets' "CSV UTF-8" lead the file with a signature.
        text = data.decode("utf-8-sig")
    except UnicodeDecodeError as e:
        line = data.count(b"\n", 0, e.start) + 1
        raise TableError(f"{path}, line {line}: byte 0x{data[e.start]:02x} is not UTF-8 text; "
                         f"save the table as UTF-8 (or plain ASCII)")
    return split_lines(text)


def split_lines(text):
    """The lines of a text, ended by LF or CR LF only.

    str.splitlines also ends a line at a form feed, a lone CR or U+2028 inside it, which
    would shift the line numbers of every message after it away from what an editor
    shows and from the byte messages above, which count line feeds.
    """
    lines = text.split("\n")
    if lines[-1] == "":
        lines.pop()
    return [line[:-1] if line.endswith("\r") else line for line in lines]


def same_file(a, b):
    """Two names of one file: one path once links are resolved, or one file on disk."""
    if os.path.realpath(a) == os.path.realpath(b):
        return True
    try:
        return os.path.samefile(a, b)
    except OSError:
        return False


def parse_table(path, lines):
    """The stations of a table: a route and a list of station dictionaries."""
    route = None
    stations = []
    for n, fields in split_rows(path, lines):
        where = f"{path}, line {n}"
        kind = fields[0].lower()
        values = fields[1:]
        if kind == "route":
            if route is not None or stations:
                fail(where, "the route comes once, before the first station")
            if len(values) != 1:
                fail(where, "a route row has one field, the route (in quotes when it has blanks)")
            text_field(where, values[0], ROUTE_LENGTH, "the route")
            route = values[0]
        elif kind == "station":
            if not 7 <= len(values) <= 9:
                fail(where, f"a station row has 7 to 9 fields after 'station', found {len(values)}")
            station = {
                "line": where,
                "name": values[0],
                "units": integer_field(where, values[1], "units", 0, 1),
                "overlay_modulus": real_field(where, values[2], "overlay modulus"),
                "overlay_poisson": real_field(where, values[3], "overlay Poisson's ratio"),
                "min_thickness": real_field(where, values[4], "minimum thickness"),
                "increment": real_field(where, values[5], "thickness increment"),
                "overlay_unit_weight": real_field(where, values[6], "overlay unit weight"),
                "iteration_limit": DEFAULT_ITERATION_LIMIT,
                "tolerance": DEFAULT_TOLERANCE,
                "layers": [],
            }
            text_field(where, values[0], NAME_LENGTH, "the station name")
            if len(values) >= 8:
                station["iteration_limit"] = integer_field(where, values[7], "iteration limit",
                                                           -32768, 32767)
            if len(values) >= 9:
                station["tolerance"] = real_field(where, values[8], "tolerance")
            stations.append(station)
        elif kind == "layer":
            if not stations:
                fail(where, "a layer row belongs to a station row above it")
            layers = stations[-1]["layers"]
            if len(layers) == MAX_LAYERS:
                fail(where, f"a station has at most {MAX_LAYERS} existing layers")
            if len(values) != 7:
                fail(where, f"a layer row has 7 fields after 'layer', found {len(values)}")
            layers.append({
                "code": integer_field(where, values[0], "material code", 0, 6),
                "poisson": real_field(where, values[1], "Poisson's ratio"),
                "thickness": real_field(where, values[2], "thickness", True),
                "modulus": real_field(where, values[3], "modulus"),
                "k1": real_field(where, values[4], "K1", True),
                "k2": real_field(where, values[5], "K2", True),
                "unit_weight": real_field(where, values[6], "unit weight"),
            })
        else:
            fail(where, f"a row starts with route, station or layer, not {fields[0]!r}")
    if not stations:
        fail(path, "the table has no station row")
    for station in stations:
        if not station["layers"]:
            fail(station["line"], "the station has no layer row under it")
    return route or "", stations


def pack_station(route, station):
    """One 231-byte record; layer slots after the station's last layer hold zeros."""
    layers = station["layers"]
    slots = layers + [dict.fromkeys(("code", "poisson", "thickness", "modulus", "k1", "k2",
                                     "unit_weight"), 0.0)] * (MAX_LAYERS - len(layers))
    column = lambda key: [float(s[key]) for s in slots]
    return RECORD.pack(route.encode("ascii").ljust(ROUTE_LENGTH), station["units"],
                       station["name"].encode("ascii").ljust(NAME_LENGTH),
                       station["overlay_modulus"], station["overlay_poisson"],
                       station["min_thickness"], station["increment"],
                       station["overlay_unit_weight"], len(layers),
                       *column("code"), *column("poisson"), *column("thickness"),
                       *column("modulus"), *column("k1"), *column("k2"),
                       *column("unit_weight"), station["iteration_limit"], station["tolerance"])


def make_station_file(route, stations):
    """The bytes of the station file: the route goes into record 1 only."""
    return b"".join(pack_station(route if i == 0 else "", s) for i, s in enumerate(stations))


def short_real(value):
    """The shortest decimal text that reads back as the same 4-byte real."""
    stored = struct.pack("<f", value)
    for digits in range(1, 10):
        text = f"{value:.{digits}g}"
        if struct.pack("<f", float(text)) == stored:
            break
    if value == 0.0 or 1e-4 <= abs(value) < 1e9:
        text = format(decimal.Decimal(text), "f")
        if "." not in text:
            text += ".0"
    return text


def quoted(text):
    return '"' + text + '"' if (not text or any(c in text for c in ' \t,"#')) else text


def dump_station_file(path, data):
    """A station file as a plain-text table that make_station_file turns back into it."""
    if len(data) == 0 or len(data) % RECORD.size != 0:
        raise TableError(f"{path}: {len(data)} bytes is not a whole number of "
                         f"{RECORD.size}-byte records")
    lines = ["# Station table read from " + path]
    for number in range(len(data) // RECORD.size):
        fields = RECORD.unpack_from(data, number * RECORD.size)
        (route, units, name, e, nu, hmin, inc, weight, count) = fields[:9]
        codes, poissons, thicknesses, moduli, k1s, k2s, weights = (
            fields[9 + 4 * i: 13 + 4 * i] for i in range(7))
        itmax, tolerance = fields[37], fields[38]
        where = f"{path}, record {number + 1}"
        if not 1 <= count <= MAX_LAYERS:
            raise TableError(f"{where}: existing layer count {count} lies outside 1 to 4")
        if number == 0:
            lines.append("route " + quoted(route.decode("latin-1").rstrip(" ")))
        lines.append("#       name units overlay-modulus poisson min-thickness increment "
                     "unit-weight iteration-limit tolerance")
        lines.append(" ".join(["station", quoted(name.decode("latin-1").rstrip(" ")), str(units),
                               short_real(e), short_real(nu), short_real(hmin), short_real(inc),
                               short_real(weight), str(itmax), short_real(tolerance)]))
        lines.append("#     code poisson thickness modulus K1 K2 unit-weight")
        for k in range(count):
            code = codes[k]
            whole = math.isfinite(code) and code == int(code)
            code_text = str(int(code)) if whole else short_real(code)
            lines.append(" ".join(["layer", code_text] + [
                short_real(v) for v in (poissons[k], thicknesses[k], moduli[k], k1s[k], k2s[k],
                                        weights[k])]))
    return "\n".join(lines) + "\n"


def main(argv=None):
    parser = argparse.ArgumentParser(
        prog="make_stations.py",
        description=__doc__.split("\n\n")[0],
        epilog=__doc__.split("\n\n", 1)[1],
        formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("table", nargs="?", help="table of stations (plain text, or CSV for *.csv)")
    parser.add_argument("station_file", nargs="?", help="station file to write")
    parser.add_argument("--check", action="store_true", help="check the table, write nothing")
    parser.add_argument("--dump", metavar="STATION_FILE",
                        help="print a station file as a table instead")
    args = parser.parse_args(argv)
    try:
        if args.dump:
            if args.table or args.station_file or args.check:
                parser.error("--dump takes only the station file")
            with open(args.dump, "rb") as f:
                sys.stdout.write(dump_station_file(args.dump, f.read()))
            return 0
        if not args.table or (not args.check and not args.station_file) or (
                args.check and args.station_file):
            parser.error("give a TABLE and a STATION_FILE, --check TABLE, or --dump STATION_FILE")
        with open(args.table, "rb") as f:
            table = f.read()
            # Only a file that holds data is lost by writing over it; a character device
            # (/dev/stdin and /dev/stdout on one terminal) is not.
            holds_data = not stat.S_ISCHR(os.fstat(f.fileno()).st_mode)
        if not args.check and holds_data and same_file(args.table, args.station_file):
            raise TableError(f"the station file '{args.station_file}' is the same file as the "
                             f"table '{args.table}'; a station file may not overwrite its table")
        route, stations = parse_table(args.table, table_lines(args.table, table))
        # The whole table is read and checked before the station file is opened, so a
        # faulty table leaves an earlier station file as it was.
        data = make_station_file(route, stations)
        if not args.check:
            with open(args.station_file, "wb") as f:
                f.write(data)
        print(f"{args.table}: {len(stations)} station{'s' if len(stations) != 1 else ''}"
              + ("" if args.check else f" written to {args.station_file} ({len(data)} bytes)"))
        return 0
    except (TableError, OSError) as e:
        print(f"make_stations.py: {e}", file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
