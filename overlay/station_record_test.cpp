/*
 * Tests decoding, checking, set-up and unit conversion of station records built byte by byte.
 * RecordWriter writes each field little-endian at the same offsets that decode_station_record
 * reads. Each test starts from english_station, a valid English record, and edits single fields,
 * so a failure points at one offset or one rule.
 */
#include "overlay/station_record.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace overlay {
namespace {

// Writes a record field by field, little-endian, at the offsets of the file layout.
struct RecordWriter {
  std::array<std::byte, station_record_length> bytes{};
  // The buffer starts all zero and only the route is blanked, so the other text fields hold NUL
  // until they are written.
  RecordWriter() { text(0, std::string(79, ' ')); }
  void text(std::size_t at, std::string_view value) {
    for (std::size_t i = 0; i < value.size(); ++i) bytes[at + i] = std::byte(value[i]);
  }
  void int16(std::size_t at, std::int16_t value) {
    const auto bits = std::bit_cast<std::uint16_t>(value);
    // Low byte first, the order that int16_at reads.
    bytes[at] = std::byte(bits & 0xff);
    bytes[at + 1] = std::byte(bits >> 8);
  }
  void real(std::size_t at, float value) {
    const auto bits = std::bit_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i) bytes[at + i] = std::byte((bits >> (8 * i)) & 0xff);
  }
  void reals(std::size_t at, std::array<float, 4> values) {
    for (std::size_t i = 0; i < 4; ++i) real(at + 4 * i, values[i]);
  }
};

// Marks the slots that set-up must not read; a NaN turning up in a layer value would show that a
// slot out of use was copied.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// An English three-layer station: old asphalt, a coarse stress-dependent base, a
// fine-grained subgrade; the unused slots hold NaN.
RecordWriter english_station() {
  RecordWriter w;
  w.text(0, "Route 9 northbound");
  w.int16(79, 1);
  w.text(81, "STA 12+50 ");
  w.real(91, 500.0f);
  w.real(95, 0.35f);
  w.real(99, 2.0f);
  w.real(103, 0.5f);
  w.real(107, 145.0f);
  // Three existing layers make four in all: layer 2 with code 0, layer 3 with code 1.9, and layer
  // 4, the half-space, with code 4.
  w.int16(111, 3);
  w.reals(113, {0.0f, 1.9f, 4.0f, nan});
  w.reals(129, {0.35f, 0.40f, 0.45f, nan});
  // Only two thicknesses are given; the half-space's slot 2 stays NaN and must be skipped by both
  // the check and the set-up.
  w.reals(145, {4.0f, 8.0f, nan, nan});
  w.reals(161, {400.0f, 30.0f, 10.0f, nan});
  // K1 and K2 sit only in slot 1, the base (layer 3), the one stress-dependent layer.
  w.reals(177, {nan, 5.0f, nan, nan});
  w.reals(193, {nan, 0.5f, nan, nan});
  w.reals(209, {145.0f, 130.0f, 120.0f, nan});
  w.int16(225, 40);
  w.real(227, 1.5f);
  return w;
}

TEST(StationRecord, DecodesEveryFieldAtItsOffset) {
  const StationRecord r = decode_station_record(english_station().bytes);
  // The route keeps all 79 bytes, with the constructor's blanks after the text.
  EXPECT_EQ(r.route.substr(0, 18), "Route 9 northbound");
  EXPECT_EQ(r.route.size(), 79u);
  EXPECT_EQ(r.units, 1);
  EXPECT_EQ(r.name, "STA 12+50 ");
  EXPECT_EQ(r.overlay_modulus, 500.0f);
  EXPECT_EQ(r.overlay_poisson, 0.35f);
  EXPECT_EQ(r.min_thickness, 2.0f);
  EXPECT_EQ(r.thickness_increment, 0.5f);
  EXPECT_EQ(r.overlay_unit_weight, 145.0f);
  EXPECT_EQ(r.existing_layer_count, 3);
  EXPECT_EQ(r.material_code[1], 1.9f);
  EXPECT_EQ(r.poisson[2], 0.45f);
  EXPECT_EQ(r.thickness[1], 8.0f);
  EXPECT_EQ(r.modulus[0], 400.0f);
  EXPECT_EQ(r.k1[1], 5.0f);
  EXPECT_EQ(r.k2[1], 0.5f);
  EXPECT_EQ(r.unit_weight[2], 120.0f);
  EXPECT_EQ(r.iteration_limit, 40);
  EXPECT_EQ(r.tolerance, 1.5f);
}

TEST(StationRecord, SetUpTruncatesCodesAndReadsOnlyTheSlotsInUse) {
  const StationRecord r = decode_station_record(english_station().bytes);
  // The tire radius of 3.8 is far below 100 × the 2 of minimum overlay.
  EXPECT_EQ(check_station_record(r, 3.8f), "");
  const StationInfo info = set_up_station(r);
  const StationLayers& layers = info.layers;
  EXPECT_EQ(layers.layer_count, 4);
  EXPECT_EQ(layers.material[0], 0);
  EXPECT_EQ(layers.material[2], 1);  // 1.9 acts as 1
  EXPECT_EQ(layers.material[3], 4);
  EXPECT_TRUE(info.stress_dependent);
  EXPECT_EQ(layers.k1[2], 5.0f);
  EXPECT_EQ(layers.k1[1], 0.0f);  // not stress-dependent: its NaN slot is not read
  EXPECT_EQ(layers.thickness[0], 2.0f);
  EXPECT_EQ(layers.thickness[2], 8.0f);
  EXPECT_EQ(layers.thickness[3], 0.0f);  // the half-space's slot is not read
  EXPECT_EQ(info.name, "STA 12+50 ");
  EXPECT_EQ(info.iteration_limit, 40);
}

TEST(StationRecord, MetricConversionToComputingUnits) {
  // Metric edit with units 0: 10 × 0.3937 = 3.937, 200 × 0.145 × 1000 = 29000, and 20 × 0.003683 =
  // 0.07366.
  RecordWriter w = english_station();
  w.int16(79, 0);
  w.real(99, 10.0f);                            // overlay 10 cm
  w.reals(161, {200.0f, 200.0f, 200.0f, nan});  // MPa
  w.reals(177, {nan, 200.0f, nan, nan});
  w.reals(209, {20.0f, 20.0f, 20.0f, nan});  // kN/m3
  const StationRecord r = decode_station_record(w.bytes);
  const StationInfo info = set_up_station(r);
  OverlayState state;
  convert_station_units(info, state);
  EXPECT_FLOAT_EQ(state.layer_thickness[0], 3.937f);
  EXPECT_FLOAT_EQ(state.layer_modulus[1], 29000.0f);
  EXPECT_FLOAT_EQ(state.k1[2], 29000.0f);
  EXPECT_FLOAT_EQ(state.unit_weight[1], 0.07366f);
  EXPECT_EQ(info.min_thickness, 10.0f);  // Hmin stays as read
  EXPECT_EQ(info.layers.thickness[0], 10.0f);
  EXPECT_EQ(info.layers.modulus[1], 200.0f);

  RecordWriter e = english_station();
  e.reals(209, {120.0f, 120.0f, 120.0f, nan});  // pcf
  // The same state is reused for an English record; 400 × 1000 = 400000 shows that English moduli
  // are scaled only by 1000.
  convert_station_units(set_up_station(decode_station_record(e.bytes)), state);
  EXPECT_NEAR(state.unit_weight[1], 0.069444f, 1e-6f);
  EXPECT_EQ(state.layer_modulus[1], 400000.0f);
}

TEST(StationRecord, NothingOfAnEarlierStationIsLeft) {
  RecordWriter five = english_station();
  // Four existing layers make five in all, so index 3 gets a 12 thickness. The second record has
  // one existing layer, a code 4 half-space, which leaves every thickness from index 1 on at zero.
  five.int16(111, 4);
  five.reals(113, {0.0f, 3.0f, 4.0f, 4.0f});
  five.reals(129, {0.35f, 0.4f, 0.45f, 0.45f});
  five.reals(145, {4.0f, 8.0f, 12.0f, nan});
  five.reals(161, {400.0f, 30.0f, 10.0f, 9.0f});
  five.reals(209, {145.0f, 130.0f, 120.0f, 120.0f});
  RecordWriter two = english_station();
  two.int16(111, 1);
  two.reals(113, {4.0f, nan, nan, nan});
  OverlayState state;
  convert_station_units(set_up_station(decode_station_record(five.bytes)), state);
  EXPECT_EQ(state.layer_thickness[3], 12.0f);
  const StationInfo info = set_up_station(decode_station_record(two.bytes));
  convert_station_units(info, state);
  EXPECT_EQ(state.layer_count, 2);
  EXPECT_FALSE(info.stress_dependent);
  for (std::size_t k = 1; k < state.layer_thickness.size(); ++k)
    EXPECT_EQ(state.layer_thickness[k], 0.0f) << k;
  EXPECT_EQ(state.layer_modulus[2], 0.0f);
}

TEST(StationRecord, RefusesInputOutsideTheDesign) {
  struct Case {
    const char* what;
    void (*edit)(RecordWriter&);
    const char* message_part;
  };
  // Each case edits one field of the valid record and expects a fragment of the first problem
  // reported; the layer number in each message is the slot plus 2.
  const Case cases[] = {
      {"units 2", [](RecordWriter& w) { w.int16(79, 2); }, "station units 2"},
      {"no layer", [](RecordWriter& w) { w.int16(111, 0); }, "existing layer count 0"},
      {"five layers", [](RecordWriter& w) { w.int16(111, 5); }, "existing layer count 5"},
      {"code 7",
       [](RecordWriter& w) {
         w.reals(113, {0.0f, 7.0f, 4.0f, 0.0f});
       },
       "layer 3 material code 7"},
      {"code -1",
       [](RecordWriter& w) {
         w.reals(113, {-1.0f, 1.0f, 4.0f, 0.0f});
       },
       "layer 2 material code -1"},
      {"code NaN",
       [](RecordWriter& w) {
         w.reals(113, {0.0f, 1.0f, nan, 0.0f});
       },
       "layer 4 material code"},
      {"Hmin 0", [](RecordWriter& w) { w.real(99, 0.0f); }, "minimum overlay thickness 0"},
      {"INC negative", [](RecordWriter& w) { w.real(103, -0.5f); }, "thickness increment -0.5"},
      {"zero modulus",
       [](RecordWriter& w) {
         w.reals(161, {400.0f, 0.0f, 10.0f, nan});
       },
       "layer 3 modulus 0"},
      {"stiff bottom in the middle",
       [](RecordWriter& w) {
         // Code 6 in slot 0 makes layer 2 a stiff bottom with two more layers below it.
         w.reals(113, {6.0f, 1.0f, 4.0f, nan});
       },
       "not the last layer"},
      {"asphalt half-space",
       [](RecordWriter& w) {
         w.int16(111, 1);
         // One existing layer with code 5, so layer 2 is both the half-space and old asphalt.
         w.reals(113, {5.0f, nan, nan, nan});
       },
       "half-space"},
      {"thin overlay for the tire", [](RecordWriter& w) { w.real(99, 0.01f); }, "too thin"},
  };
  // A fresh record for every case keeps the edits from adding up.
  for (const Case& c : cases) {
    RecordWriter w = english_station();
    c.edit(w);
    const std::string problem = check_station_record(decode_station_record(w.bytes), 3.8f);
    EXPECT_NE(problem.find(c.message_part), std::string::npos) << c.what << ": " << problem;
  }
}

}  // namespace
}  // namespace overlay
