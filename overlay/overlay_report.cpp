/*
 * Writes the report file on report_unit and progress lines in the text window on window_unit, both
 * through format strings. The driver calls the report writers in order: general header, traffic
 * lines, route, then a layer table and a results block for each station. Report cells are
 * separated by tab characters, and a '*' filler stands in cells a layer has no value for. Names
 * written to the window pass through shown_text, while the report writes them as they are.
 * Four-season rows all go through seasonal_row, which takes a label and one value per season.
 */
#include "overlay/overlay_report.h"

#include "runtime/text_bytes.h"
#include "runtime/units.h"

namespace overlay {
namespace {

using runtime::write_line;

// Put between every cell of a report row, so the label and each value form separate columns.
constexpr char tab = '\t';
// Fills the thickness cell of the last layer, and the K1 and K2 cells of a layer that is not
// stress dependent when the table has those columns.
constexpr char filler = '*';
constexpr std::size_t seasons = season_count;

// A section divider; the general header and the traffic block each end with two of them.
void rule() { write_line(report_unit, "('Line')"); }
void spacer() { write_line(report_unit, "(' ')"); }

// Items are the label followed by a tab and a value for each of the four seasons, matching the
// format's 4(A1,F) group. For example, coarse_factor {0.85, 1.0, 0.95, 1.1} under F6.3 gives
// "#Coarse Grained:" then tab " 0.850", tab " 1.000", tab " 0.950", tab " 1.100".
void seasonal_row(std::string_view format, const char* label,
                  const std::array<float, season_count>& values) {
  runtime::FormatItems items(label);
  for (std::size_t s = 0; s < seasons; ++s) {
    items.add(tab);
    items.add(values[s]);
  }
  runtime::write_formatted(report_unit, format, items);
}

}  // namespace

std::string_view material_name(std::int32_t code) {
  // Codes 0 to 5 by the table "A.CC.GF.GC.GF.GA.C"; "S.B" marks a stiff bottom.
  static constexpr std::string_view names[] = {"A.C", "C.G", "F.G", "C.G", "F.G", "A.C", "S.B"};
  if (code < 0 || code > 6) return "???";
  return names[code];
}

void write_general_header(const GeneralData& general) {
  // Any units value other than 1 takes the metric labels; the numbers are printed as read and are
  // not converted.
  const bool english = general.units == 1;
  write_line(report_unit, "('CLayered Elastic Analysis by Bralvine for Windows')");
  rule();
  write_line(report_unit, "(2a)", "General Data:  ", runtime::trim_trailing_blanks(general.title));
  if (english)
    write_line(report_unit,
               "('Design Tire Load (lbf):  ',F8.1,A1,'Tire Pressure (psi):  ',F7.2,A1,'Dual "
               "Spacing (in):  ',F5.1)",
               general.tire_load, tab, general.tire_pressure, tab, general.dual_spacing);
  else
    write_line(report_unit,
               "('Design Tire Load (N):  ',F8.1,A1,'Tire Pressure (kPa):  ',F7.2,A1,'Dual "
               "Spacing (cm):  ',F5.1)",
               general.tire_load, tab, general.tire_pressure, tab, general.dual_spacing);
  write_line(report_unit, "('Fatigue Shift Factor:',A1,'New AC:',F5.2,A1,'Old AC:  ',F5.2)", tab,
             general.shift_new, tab, general.shift_old);
  spacer();
  write_line(report_unit, "('#Seasonal Variation:',A1,'Spring',A1,'Summer',A1,'Fall',A1,'Winter')",
             tab, tab, tab, tab);
  seasonal_row("(A,4(A1,F6.3))", "#Coarse Grained:", general.coarse_factor);
  seasonal_row("(A,4(A1,F6.3))", "#Fine Grained:", general.fine_factor);
  seasonal_row("(A,4(A1,F6.3))", "#Traffic Volume:", general.traffic_volume);
  // Only the label follows the units. The values are those of the general file, not the degree-F
  // copy in DesignInputs.
  seasonal_row("(A,4(A1,F6.1))",
               english ? "#Mean Air Temp. (F):" : "#Mean Air Temp. (C):", general.air_temperature);
  seasonal_row("(A,4(A1,F6.1))", "#Period (month):", general.period_months);
  rule();
  rule();
}

void write_traffic_lines(const TrafficData& traffic, float total_traffic) {
  // A label_switch of 1 gives the KESAL labels, and any other value gives the kNESAL labels.
  const bool kesals = traffic.label_switch == 1;
  write_line(report_unit, "(2a)", "Traffic Data:  ", runtime::trim_trailing_blanks(traffic.title));
  // The three branches match the three layouts read_traffic_data reads: type 0, type 1 and any
  // other type. Each prints only the fields its layout filled.
  if (traffic.traffic_type == 0) {
    write_line(report_unit, "(a,f9.0)",
               kesals ? "18 KESALs for Design Period : " : "80 kNESALs for Design Period : ",
               traffic.esal);
    write_line(report_unit, "(a,f4.2)",
               "Lane Distribution Factor (decimal) : ", traffic.lane_factor);
  } else if (traffic.traffic_type == 1) {
    write_line(report_unit, "(a,f9.0)",
               kesals ? "18 KESALs for Year : " : "80 kNESALs for Year : ", traffic.esal);
    write_line(report_unit, "(a,f5.1)", "Design Period (years) : ", traffic.design_years);
    write_line(report_unit, "(a,f5.1)", "Annual Traffic Growth(%) : ", traffic.growth_percent);
    write_line(report_unit, "(a,f4.2)",
               "Lane Distribution Factor (decimal) : ", traffic.lane_factor);
  } else {
    write_line(report_unit, "(a,f9.0)", "Average Daily Traffic (one way) : ", traffic.adt);
    // f6.2: a truck percentage of 10 or more does not fit f4.2.
    write_line(report_unit, "(a,f6.2)", "Truck Percentage : ", traffic.truck_percent);
    write_line(report_unit, "(a,f4.2)", "Truck Factor : ", traffic.truck_factor);
    write_line(report_unit, "(a,f5.1)", "Design Period (years) : ", traffic.design_years);
    write_line(report_unit, "(a,f5.1)", "Annual Traffic Growth : ", traffic.growth_percent);
    write_line(report_unit, "(a,f4.2)",
               "Lane Distribution Factor (decimal) : ", traffic.lane_factor);
  }
  // Printed for every traffic type; it is the value design_traffic derived.
  write_line(
      report_unit, "(a,f9.0)",
      kesals ? "Total Design Traffic (18 KESALs) : " : "Total Design Traffic (80 kNESALs) : ",
      total_traffic);
  rule();
  rule();
}

void write_route(std::string_view route) {
  write_line(report_unit, "(2a)", "Route:  ", runtime::trim_trailing_blanks(route));
  rule();
}

void write_layer_table(const StationInfo& info) {
  const StationLayers& layers = info.layers;
  const bool metric = info.units == 0;
  // True when any layer is stress dependent. Then every row gets K1 and K2 columns, and the header
  // is one of the two with Multiplier and Power.
  const bool stress = info.stress_dependent;
  write_line(report_unit, "(2a)", "Station: ", info.name);
  // In each header the '/' starts a second line holding the units, which begins with '*'.
  if (stress && metric)
    write_line(report_unit,
               "('Layer',A1,'Poisson''s',A1,'Thickness',A1,'Moduli',A1,'Multiplier',A1,'Power',/"
               ",'*',A1,'Ratio',A1,'(cm)',A1,'(MPa)',A1,'(MPa)',A1,'*')",
               tab, tab, tab, tab, tab, tab, tab, tab, tab, tab);
  else if (stress)
    write_line(report_unit,
               "('Layer',A1,'Poisson''s',A1,'Thickness',A1,'Moduli',A1,'Multiplier',A1,'Power',/"
               ",'*',A1,'Ratio',A1,'(in)',A1,'(ksi)',A1,'(ksi)',A1,'*')",
               tab, tab, tab, tab, tab, tab, tab, tab, tab, tab);
  else if (metric)
    write_line(report_unit,
               "('Layer',A1,'Poisson''s',A1,'Thickness',A1,'Moduli',/,'*',A1,'Ratio',A1,'(cm)',"
               "A1,'(MPa)')",
               tab, tab, tab, tab, tab, tab);
  else
    write_line(report_unit,
               "('Layer',A1,'Poisson''s',A1,'Thickness',A1,'Moduli',/,'*',A1,'Ratio',A1,'(in)',"
               "A1,'(ksi)')",
               tab, tab, tab, tab, tab, tab);
  spacer();
  const int n = layers.layer_count;
  // Layers run 1 to n. The thickness array has one slot fewer than max_layers, so the last layer
  // (k == n) has no thickness and shows the filler instead.
  for (int k = 1; k <= n; ++k) {
    const std::size_t i = at(k);
    const bool own = is_stress_dependent(layers.material[i]);
    const float nu = layers.poisson[i];
    const float e = layers.modulus[i];
    if (k < n) {
      const float h = layers.thickness[i];
      // A stress-dependent layer prints its own K1 and K2. Another layer in a table with those
      // columns gets "4A1": tab, '*', tab, '*'.
      if (own)
        write_line(report_unit, "(I1,A1,F4.2,A1,F7.3,A1,F8.2,A1,F8.2,A1,F6.3)", k, tab, nu, tab, h,
                   tab, e, tab, layers.k1[i], tab, layers.k2[i]);
      else if (stress)
        write_line(report_unit, "(I1,A1,F4.2,A1,F7.3,A1,F8.2,4A1)", k, tab, nu, tab, h, tab, e, tab,
                   filler, tab, filler);
      else
        write_line(report_unit, "(I1,A1,F4.2,A1,F7.3,A1,F8.2)", k, tab, nu, tab, h, tab, e);
    } else if (own) {
      write_line(report_unit, "(I1,A1,F4.2,A1,A1,A1,F8.2,A1,F8.2,A1,F6.3)", k, tab, nu, tab, filler,
                 tab, e, tab, layers.k1[i], tab, layers.k2[i]);
    } else if (stress) {
      write_line(report_unit, "(I1,A1,F4.2,A1,A1,A1,F8.2,4A1)", k, tab, nu, tab, filler, tab, e,
                 tab, filler, tab, filler);
    } else {
      write_line(report_unit, "(I1,A1,F4.2,A1,A1,A1,F8.2)", k, tab, nu, tab, filler, tab, e);
    }
  }
  spacer();
}

void write_station_results(const StationInfo& info, const StationResults& results) {
  const StationLayers& layers = info.layers;
  const TrialDamage& damage = results.damage;
  const bool english = info.units == 1;
  // Layer 2's material decides whether the old-AC strain row and the old-AC damage line are
  // written.
  const bool old_asphalt = is_old_asphalt(layers.material[1]);
  write_line(report_unit, "(a)",
             english ? "cPavement Moduli Used (ksi)" : "cPavement Moduli Used (MPa)");
  spacer();
  write_line(report_unit, "('Layer',A1,'Material',A1,'Spring',A1,'Summer',A1,'Fall',A1,'Winter')",
             tab, tab, tab, tab, tab);
  spacer();
  for (int k = 1; k <= layers.layer_count; ++k) {
    // Each row is the layer number, the three-character material name and the layer's modulus in
    // each of the four seasons.
    runtime::FormatItems items(k, tab, material_name(layers.material[at(k)]));
    for (std::size_t s = 0; s < seasons; ++s) {
      items.add(tab);
      items.add(results.season_modulus[at(k)][s]);
    }
    runtime::write_formatted(report_unit, "(I1,A1,A3,4(A1,F8.2))", items);
  }
  spacer();
  write_line(report_unit, "(a)", "cCritical Values");
  spacer();
  write_line(report_unit, "('#Season:  ',A1,'Spring',A1,'Summer',A1,'Fall',A1,'Winter')", tab, tab,
             tab, tab);
  spacer();
  seasonal_row("(A,4(A1,F8.2))", "#Tensile Strain in New AC: ", results.strain_new_ac);
  if (old_asphalt)
    seasonal_row("(A,4(A1,F8.2))", "#Tensile Strain in Old AC: ", results.strain_old_ac);
  seasonal_row("(A,4(A1,F8.2))", "#Compressive Strain in Subgrade: ", results.strain_subgrade);
  seasonal_row(
      "(A,4(A1,F8.2))",
      english ? "#Max. Surface Deflection (mils): " : "#Max. Surface Deflection (microns): ",
      results.surface_deflection);
  spacer();
  write_line(report_unit, "(a)", "cDamage Levels");
  spacer();
  // Damages are fractions printed with three decimals in five columns.
  write_line(report_unit, "(a,f5.3)", "Fatigue Damage on New A.C: ", damage.dn);
  if (old_asphalt) write_line(report_unit, "(a,f5.3)", "Fatigue Damage on Old A.C: ", damage.d_old);
  write_line(report_unit, "(a,f5.3)", "Rutting Damage on Subgrade: ", damage.dr);
  spacer();
  write_line(
      report_unit, "(a,f5.2)",
      english ? "Overlay Thickness (in): " : "Overlay Thickness (cm): ", results.overlay_thickness);
  // This line is written only when the search stopped at its largest thickness with the damage
  // still above the limit.
  if (!results.damage_limit_reached) write_line(report_unit, "(a)", damage_limit_not_reached);
  rule();
}

void show_standard_file_error() { write_line(window_unit, "(20x, a)", "Error in Standard File"); }

// The window is no report: a name's bytes that are not text are named by their codes.
void show_station_start(std::string_view station_name) {
  write_line(window_unit, "(10x, 2a)", "         Calculating Overlay Thickness at Station: ",
             runtime::shown_text(runtime::trim_trailing_blanks(station_name)));
  runtime::write_free_format(window_unit);
}

void show_trial(const StationInfo& info, float thickness, const TrialDamage& damage,
                bool old_asphalt) {
  // A units value of 1 gives inches, and anything else gives centimetres, matching
  // write_station_results.
  write_line(window_unit, "(20x,a,f5.2)",
             info.units == 1 ? "Overlay Thickness (in): " : "Overlay Thickness (cm): ", thickness);
  write_line(window_unit, "(20x,a,f5.3)", "Fatigue Damage on New A.C: ", damage.dn);
  if (old_asphalt)
    write_line(window_unit, "(20x,a,f5.3)", "Fatigue Damage on Old A.C: ", damage.d_old);
  write_line(window_unit, "(20x,a,f5.3)", "Rutting Damage on Subgrade: ", damage.dr);
  runtime::write_free_format(window_unit);
}

void show_damage_limit_not_reached() {
  write_line(window_unit, "(20x,a)", damage_limit_not_reached);
  runtime::write_free_format(window_unit);
}

void show_done() { write_line(window_unit, "(10x,a)", "Done!"); }

}  // namespace overlay
