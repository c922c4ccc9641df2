#!/usr/bin/env python3
"""Round trips of the station tool: tables to station records and back.

The records are decoded here field by field at the offsets of the documented record
layout, independently of the tool's own struct format.
"""
import os
import struct
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
TOOL = os.path.join(HERE, "make_stations.py")
EXAMPLE = os.path.join(ROOT, "examples", "bralvine")
RECORD_LENGTH = 231

sys.path.insert(0, HERE)
import make_stations  # noqa: E402


def f32(value):
    return struct.unpack("<f", struct.pack("<f", value))[0]


def decode(record):
    """One record by the documented layout: offset, size and type of every field."""
    assert len(record) == RECORD_LENGTH
    text = lambda at, n: record[at:at + n].decode("ascii")
    i16 = lambda at: struct.unpack_from("<h", record, at)[0]
    real = lambda at: struct.unpack_from("<f", record, at)[0]
    reals = lambda at: [real(at + 4 * k) for k in range(4)]
    return {
        "route": text(0, 79), "units": i16(79), "name": text(81, 10),
        "overlay_modulus": real(91), "overlay_poisson": real(95), "min_thickness": real(99),
        "increment": real(103), "overlay_unit_weight": real(107), "count": i16(111),
        "code": reals(113), "poisson": reals(129), "thickness": reals(145), "modulus": reals(161),
        "k1": reals(177), "k2": reals(193), "unit_weight": reals(209),
        "iteration_limit": i16(225), "tolerance": real(227),
    }


def records(data):
    assert len(data) % RECORD_LENGTH == 0
    return [decode(data[i:i + RECORD_LENGTH]) for i in range(0, len(data), RECORD_LENGTH)]


def run_tool(*args):
    return subprocess.run([sys.executable, TOOL, *args], capture_output=True, text=True)


METRIC_TABLE = """\
# A metric station with every kind of value, K1 and K2 on a stress-dependent base.
route "Test road, km 0+000 to 0+200"
station  KM0+100  0  3500  0.35  5.0  1.0  23.0  25  0.5
layer    5  0.35  8.0   2800  -    -      23.0
layer    1  0.40  25.0  200   180  0.45   21.5
layer    2  0.45  60.0  60    45   -0.15  19.0
layer    6  0.25  -     7000  -    -      24.0
station  "KM 0+200"  0  3000  0.35  4.0  2.0  23.0
layer    3  0.40  20.0  150   -    -      21.0
layer    4  0.45  -     50    -    -      19.0
"""


class ExampleTables(unittest.TestCase):
    def test_both_example_tables_make_the_example_station_file(self):
        with open(os.path.join(EXAMPLE, "stations.dat"), "rb") as f:
            expected = f.read()
        for table in ("stations.txt", "stations.csv"):
            with self.subTest(table=table), tempfile.TemporaryDirectory() as tmp:
                out = os.path.join(tmp, "stations.dat")
                result = run_tool(os.path.join(EXAMPLE, table), out)
                self.assertEqual(result.returncode, 0, result.stderr)
                with open(out, "rb") as f:
                    self.assertEqual(f.read(), expected)

    def test_example_records_hold_the_table_values(self):
        with open(os.path.join(EXAMPLE, "stations.txt")) as f:
            route, stations = make_stations.parse_table("stations.txt", f.read().splitlines())
        with open(os.path.join(EXAMPLE, "stations.dat"), "rb") as f:
            decoded = records(f.read())
        self.assertEqual(len(decoded), len(stations))
        self.assertEqual(decoded[0]["route"].rstrip(), route)
        self.assertEqual(decoded[1]["route"], " " * 79)
        for record, station in zip(decoded, stations):
            self.assertEqual(record["name"].rstrip(), station["name"])
            self.assertEqual(record["count"], len(station["layers"]))
            for key in ("overlay_modulus", "overlay_poisson", "min_thickness", "increment",
                        "overlay_unit_weight", "tolerance"):
                self.assertEqual(record[key], f32(station[key]), key)
            self.assertEqual(record["iteration_limit"], station["iteration_limit"])
            for k, layer in enumerate(station["layers"]):
                for key in ("code", "poisson", "thickness", "modulus", "k1", "k2", "unit_weight"):
                    self.assertEqual(record[key][k], f32(layer[key]), (k, key))


class RoundTrip(unittest.TestCase):
    def test_table_to_records_to_table_to_the_same_records(self):
        with tempfile.TemporaryDirectory() as tmp:
            table = os.path.join(tmp, "metric.txt")
            with open(table, "w") as f:
                f.write(METRIC_TABLE)
            first = os.path.join(tmp, "first.dat")
            self.assertEqual(run_tool(table, first).returncode, 0)
            dump = run_tool("--dump", first)
            self.assertEqual(dump.returncode, 0, dump.stderr)
            dumped = os.path.join(tmp, "dumped.txt")
            with open(dumped, "w") as f:
                f.write(dump.stdout)
            second = os.path.join(tmp, "second.dat")
            self.assertEqual(run_tool(dumped, second).returncode, 0)
            with open(first, "rb") as a, open(second, "rb") as b:
                data = a.read()
                self.assertEqual(data, b.read())

        r = records(data)
        self.assertEqual(len(r), 2)
        self.assertEqual(r[0]["route"].rstrip(), "Test road, km 0+000 to 0+200")
        self.assertEqual((r[0]["units"], r[0]["name"], r[0]["count"]), (0, "KM0+100   ", 4))
        self.assertEqual(r[0]["code"], [5.0, 1.0, 2.0, 6.0])
        self.assertEqual(r[0]["k1"], [0.0, 180.0, 45.0, 0.0])
        self.assertEqual(r[0]["k2"], [0.0, f32(0.45), f32(-0.15), 0.0])
        self.assertEqual(r[0]["thickness"], [8.0, 25.0, 60.0, 0.0])
        self.assertEqual((r[0]["iteration_limit"], r[0]["tolerance"]), (25, 0.5))
        # Defaults, a quoted name with a blank, zeros in the unused layer slots.
        self.assertEqual((r[1]["name"], r[1]["count"]), ("KM 0+200  ", 2))
        self.assertEqual((r[1]["iteration_limit"], r[1]["tolerance"]), (50, 1.0))
        self.assertEqual(r[1]["modulus"], [150.0, 50.0, 0.0, 0.0])

    def test_a_table_with_a_utf8_signature_reads_as_without(self):
        with tempfile.TemporaryDirectory() as tmp:
            outputs = []
            for name, lead in (("plain", b""), ("signed", b"\xef\xbb\xbf")):
                table = os.path.join(tmp, name + ".txt")
                with open(table, "wb") as f:
                    f.write(lead + METRIC_TABLE.encode())
                out = os.path.join(tmp, name + ".dat")
                result = run_tool(table, out)
                self.assertEqual(result.returncode, 0, result.stderr)
                with open(out, "rb") as f:
                    outputs.append(f.read())
            self.assertEqual(outputs[0], outputs[1])


class TableErrors(unittest.TestCase):
    STATION = 'station "STA 1" 1 500 0.35 2.0 0.5 145'
    LAYER = "layer 4 0.45 - 10 - - 120"

    def test_a_faulty_table_names_its_line_and_writes_nothing(self):
        cases = [
            ("no station", ["route \"R\""], "no station row"),
            ("layer first", [self.LAYER, self.STATION], "line 1: a layer row belongs"),
            ("units 2", ['station "S" 2 500 0.35 2 0.5 145', self.LAYER], "line 1: units 2"),
            ("name too long", ['station "STATION 0001" 1 500 0.35 2 0.5 145', self.LAYER],
             "at most 10 fit"),
            ("not a number", [self.STATION, "layer 4 0.45 - ten - - 120"], "line 2: modulus 'ten'"),
            ("code 7", [self.STATION, "layer 7 0.45 - 10 - - 120"], "line 2: material code 7"),
            ("five layers", [self.STATION] + [self.LAYER] * 5, "line 6: a station has at most 4"),
            ("short layer row", [self.STATION, "layer 4 0.45 - 10"], "line 2: a layer row has 7"),
            ("station without layers", [self.STATION], "line 1: the station has no layer"),
            ("unknown row", [self.STATION, self.LAYER, "lyer 4 0.45 - 10 - - 120"],
             "line 3: a row starts with"),
        ]
        for what, lines, message in cases:
            with self.subTest(what), tempfile.TemporaryDirectory() as tmp:
                table = os.path.join(tmp, "table.txt")
                with open(table, "w") as f:
                    f.write("\n".join(lines) + "\n")
                out = os.path.join(tmp, "stations.dat")
                result = run_tool(table, out)
                self.assertEqual(result.returncode, 1)
                self.assertIn(message, result.stderr)
                self.assertFalse(os.path.exists(out))

    def test_line_numbers_count_only_line_ends(self):
        # A form feed, NEL or U+2028 inside a line, and CR LF line ends: an editor shows
        # the faulty layer row on line 3.
        inside = "\f \x85 \u2028"
        cases = [
            ("table.txt", [f"# a note {inside}", self.STATION, "layer 7 0.45 - 10 - - 120"]),
            ("table.csv", [f"# a note,{inside}", "station,STA 1,1,500,0.35,2.0,0.5,145",
                           "layer,7,0.45,-,10,-,-,120"]),
        ]
        for name, lines in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as tmp:
                table = os.path.join(tmp, name)
                with open(table, "wb") as f:
                    f.write("\r\n".join(lines).encode() + b"\r\n")
                result = run_tool("--check", table)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(f"{name}, line 3: material code 7", result.stderr)

    def test_an_input_that_is_no_text_table_is_named_and_the_output_kept(self):
        with open(os.path.join(EXAMPLE, "stations.dat"), "rb") as f:
            station_file = f.read()
        latin1 = f"{self.STATION}\nlayer 4 0.45 - 10 - - 120 # d\xe9j\xe0\n".encode("latin-1")
        # An unclosed quote makes the rest of a CSV file one field, past the reader's limit.
        unclosed = ("station,S,1,500,0.35,2,0.5,145\nlayer,4,\"0.45\n" + "x" * 140000 + "\n")
        cases = [
            # The arguments the wrong way round: a station file where the table belongs.
            ("station file", "stations.dat", station_file,
             ["stations.dat is not a station table", "--dump"]),
            ("Latin-1 text", "table.txt", latin1, ["table.txt, line 2: byte 0xe9 is not UTF-8"]),
            ("unclosed CSV quote", "table.csv", unclosed.encode("ascii"),
             ["table.csv, line 2: cannot split"]),
        ]
        for what, name, content, messages in cases:
            for check in (False, True):
                with self.subTest(what, check=check), tempfile.TemporaryDirectory() as tmp:
                    table = os.path.join(tmp, name)
                    with open(table, "wb") as f:
                        f.write(content)
                    out = os.path.join(tmp, "out.txt")
                    with open(out, "w") as f:
                        f.write("an earlier file\n")
                    result = run_tool("--check", table) if check else run_tool(table, out)
                    self.assertEqual(result.returncode, 1, result.stderr)
                    self.assertNotIn("Traceback", result.stderr)
                    for message in messages:
                        self.assertIn(message, result.stderr)
                    with open(out) as f:
                        self.assertEqual(f.read(), "an earlier file\n")

    def test_a_station_file_that_is_the_table_is_refused_and_the_table_kept(self):
        def same_name(tmp, table): return table
        def other_spelling(tmp, table): return os.path.join(tmp, "sub", "..", "stations.txt")
        def hard_link(tmp, table):
            os.link(table, os.path.join(tmp, "hard.txt"))
            return os.path.join(tmp, "hard.txt")
        def symbolic_link(tmp, table):
            os.symlink("stations.txt", os.path.join(tmp, "soft.txt"))
            return os.path.join(tmp, "soft.txt")
        with open(os.path.join(EXAMPLE, "stations.txt"), "rb") as f:
            content = f.read()
        for output in (same_name, other_spelling, hard_link, symbolic_link):
            with self.subTest(output.__name__), tempfile.TemporaryDirectory() as tmp:
                os.mkdir(os.path.join(tmp, "sub"))
                table = os.path.join(tmp, "stations.txt")
                with open(table, "wb") as f:
                    f.write(content)
                out = output(tmp, table)
                # Each name is tried both as the table and as the station file.
                for args in ((table, out), (out, table)):
                    result = run_tool(*args)
                    self.assertEqual(result.returncode, 1, result.stderr)
                    self.assertIn(f"the station file '{args[1]}' is the same file as the "
                                  f"table '{args[0]}'", result.stderr)
                    with open(table, "rb") as f:
                        self.assertEqual(f.read(), content)

    def test_a_file_of_no_whole_records_is_refused(self):
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "short.dat")
            with open(path, "wb") as f:
                f.write(b"\0" * 230)
            result = run_tool("--dump", path)
            self.assertEqual(result.returncode, 1)
            self.assertIn("not a whole number of 231-byte records", result.stderr)

    def test_a_material_code_that_is_no_number_is_printed_as_it_is(self):
        with open(os.path.join(EXAMPLE, "stations.dat"), "rb") as f:
            record = bytearray(f.read()[:RECORD_LENGTH])
        for code in ("nan", "inf"):
            with self.subTest(code), tempfile.TemporaryDirectory() as tmp:
                struct.pack_into("<f", record, 113, float(code))
                path = os.path.join(tmp, "faulty.dat")
                with open(path, "wb") as f:
                    f.write(record)
                result = run_tool("--dump", path)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIn(f"\nlayer {code} ", result.stdout)


if __name__ == "__main__":
    unittest.main()
