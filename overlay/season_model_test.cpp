/*
 * Checks the season model: pavement temperature and the asphalt temperature factor, the depth of
 * temperature-dependent old asphalt, seasonal moduli rebuilt each season from a station baseline,
 * and the conversion of results back to the station's units while the working state keeps its
 * computing units.
 */
#include "overlay/season_model.h"

#include <gtest/gtest.h>

#include <cmath>

namespace overlay {
namespace {

TEST(SeasonModel, PavementTemperatureAndAsphaltFactor) {
  EXPECT_FLOAT_EQ(pavement_temperature(50.0f, 8.0f), 58.0f);  // 50 x 1.125 - 4.25 + 6
  EXPECT_FLOAT_EQ(ac_temperature_factor(70.0f, 70.0f), 1.0f);
  EXPECT_LT(ac_temperature_factor(70.0f, 90.0f), 1.0f);
  EXPECT_GT(ac_temperature_factor(70.0f, 40.0f), 1.0f);
  // The expected factor is 10 raised to 0.000147362 times the squared reference temperature less
  // the squared pavement temperature. It is therefore 1 at equal temperatures, below 1 for a
  // warmer pavement and above 1 for a colder one.
  EXPECT_NEAR(ac_temperature_factor(70.0f, 58.0f),
              std::pow(10.0, 0.000147362 * (70.0 * 70.0 - 58.0 * 58.0)), 1e-6);
}

TEST(SeasonModel, TemperatureDepthCountsOnlyTemperatureDependentOldAsphalt) {
  OverlayState s;
  s.layer_thickness = {2.0f, 4.0f, 8.0f, 0.0f};
  s.material = {0, 0, 3, 4, 0};
  EXPECT_FLOAT_EQ(temperature_depth(s), 10.0f);
  s.material[1] = asphalt_constant;
  // Making layer 2 asphalt_constant lowers the sum from 10 to 6, exactly that layer's 4 thickness,
  // so a constant-modulus asphalt layer is not counted.
  EXPECT_FLOAT_EQ(temperature_depth(s), 6.0f);
}

TEST(SeasonModel, SeasonalModulusByMaterialCode) {
  OverlayState s;
  s.layer_count = 5;
  s.material = {0, 1, 2, 3, 4};
  s.layer_modulus = {500000.0f, 25000.0f, 8000.0f, 30000.0f, 10000.0f};
  s.k1 = {0.0f, 30000.0f, 6000.0f, 0.0f, 0.0f};
  const StationBaseline baseline = prepare_station(s);
  EXPECT_EQ(s.stiff_bottom, 0);
  GeneralData g;
  g.coarse_factor = {0.85f, 1.0f, 0.95f, 1.1f};
  g.fine_factor = {0.7f, 1.0f, 0.9f, 1.2f};
  // Season 4 takes the fourth entry of each factor array. Codes 1 and 3 scale by the coarse 1.1
  // and codes 2 and 4 by the fine 1.2, with K1 scaled alongside the modulus. The overlay's 500000
  // times the passed 2.0 gives 1000000.
  set_season_moduli(s, baseline, g, 4, 2.0f);
  EXPECT_FLOAT_EQ(s.layer_modulus[0], 1000000.0f);
  EXPECT_FLOAT_EQ(s.layer_modulus[1], 25000.0f * 1.1f);
  EXPECT_FLOAT_EQ(s.k1[1], 30000.0f * 1.1f);
  EXPECT_FLOAT_EQ(s.layer_modulus[2], 8000.0f * 1.2f);
  EXPECT_FLOAT_EQ(s.k1[2], 6000.0f * 1.2f);
  EXPECT_FLOAT_EQ(s.layer_modulus[3], 30000.0f * 1.1f);
  EXPECT_FLOAT_EQ(s.layer_modulus[4], 10000.0f * 1.2f);
  // Every season starts again from the station's values, not the last season's.
  set_season_moduli(s, baseline, g, 1, 1.0f);
  // 25000 × 0.85 and 6000 × 0.7 come from the first entry of each factor array, applied to the
  // baseline values.
  EXPECT_FLOAT_EQ(s.layer_modulus[1], 25000.0f * 0.85f);
  EXPECT_FLOAT_EQ(s.k1[2], 6000.0f * 0.7f);

  s.material = {0, 5, 3, 4, 6};
  // With code 6 last, prepare_station reports a stiff bottom. The layers with codes 5 and 6 then
  // keep their baseline moduli whatever the season and factor.
  const StationBaseline stiff = prepare_station(s);
  EXPECT_EQ(s.stiff_bottom, 1);
  set_season_moduli(s, stiff, g, 2, 3.0f);
  EXPECT_EQ(s.layer_modulus[1], stiff.modulus[1]);
  EXPECT_EQ(s.layer_modulus[4], stiff.modulus[4]);
}

TEST(SeasonModel, ResultsBackToTheStationUnits) {
  OverlayState s;
  s.layer_count = 2;
  s.unit_factor = {0.3937f, 0.03937f, 0.145f, 0.003683f};
  s.season_modulus[0] = {29000.0f, 29000.0f, 29000.0f, 29000.0f};
  s.surface_deflection = {0.3937f, 0.3937f, 0.3937f, 0.3937f};
  s.layer_thickness[0] = 3.937f;
  s.strain_subgrade[3] = 250.0f;
  // On a metric station, results are divided by the unit factors: 29000 / 0.145 / 1000 = 200 MPa,
  // 0.3937 / 0.03937 = 10 microns and 3.937 / 0.3937 = 10 cm. The damage values and the limit flag
  // pass through unchanged.
  const StationResults r = convert_results(s, {{0.8f, 0.8f, 0.0f, 0.5f}, false});
  EXPECT_NEAR(r.season_modulus[0][2], 200.0f, 1e-3f);  // MPa
  EXPECT_NEAR(r.surface_deflection[1], 10.0f, 1e-4f);  // microns
  EXPECT_NEAR(r.overlay_thickness, 10.0f, 1e-5f);      // cm
  EXPECT_EQ(r.strain_subgrade[3], 250.0f);             // microstrain in any units
  EXPECT_EQ(r.damage.dr, 0.5f);
  EXPECT_FALSE(r.damage_limit_reached);
  // The working state keeps its computing units.
  EXPECT_EQ(s.season_modulus[0][2], 29000.0f);
  EXPECT_EQ(s.layer_thickness[0], 3.937f);
}

}  // namespace
}  // namespace overlay
