/*
 * Writes the tab-separated summary: a header of column names, then for each station a thickness
 * row, one row per drop and, with two or more drops, a "Norm." row. The header and the station
 * rows must agree on columns: an EAdj column appears in both only when temperature_adjustment is
 * 1, and there is one modulus column per layer. Each row is built from several write_line calls; a
 * format ending in "\\" leaves the line open, and the next call without it closes the line.
 * write_summary_header is meant to come once, before the stations.
 */
#include "backcalc/summary_output.h"

#include "runtime/units.h"

namespace backcalc {
namespace {

constexpr char tab = '\t';

const char* label(const DriverValues& values, const char* metric, const char* english) {
  // unit_switch 0 selects the metric label; any other value selects the English one.
  return values.unit_switch == 0 ? metric : english;
}

// Only a value of exactly 1 turns the EAdj column on.
bool adjusted(const DriverValues& values) { return values.temperature_adjustment == 1; }

// TAB and one value per column, the line left open.
template <typename T, std::size_t N>
runtime::FormatItems columns(const std::array<T, N>& values, int count) {
  runtime::FormatItems items;
  // The comma operator adds a tab and then the value for each of the first count entries, so count
  // must not exceed N; count 2 gives tab, v[0], tab, v[1].
  for (int j = 0; j < count; ++j) items.add(tab), items.add(values[j]);
  return items;
}

}  // namespace

void write_summary_header(int unit, const BackcalcState& state, const DriverValues& values) {
  runtime::write_line(unit, "(a)", "Backcalculation by Korvadin 5.0 - Summary Output");
  write_run_description(unit, state, values);
  runtime::write_line(unit, "(a,\\)", "Station");
  runtime::write_line(unit, "(a1,a,\\)", tab, label(values, "Load (N)", "Load (lbf)"));
  if (adjusted(values))
    runtime::write_line(unit, "(a1,a,\\)", tab, label(values, "EAdj(MPa)", "EAdj(ksi)"));
  for (int i = 1; i <= state.layer_count; ++i)
    runtime::write_line(unit, "(a1,a,i1,a,\\)", tab, "E(", i, label(values, ")(MPa)", ")(ksi)"));
  runtime::write_line(unit, "(a1,a)", tab, "RMS Error");
}

void write_summary_station(int unit, const BackcalcState& state, const DriverValues& values,
                           const StationData& station, const StationReport& report) {
  const int nl = state.layer_count;
  // The thicknesses stand under the modulus columns of the layers they belong to.
  runtime::write_line(unit, "(a10,a1,a,\\)", station.station_name, tab,
                      label(values, "Thickness (cm)", "Thickness (in)"));
  if (adjusted(values)) runtime::write_line(unit, "(a1,a,\\)", tab, "-");
  // Only nl - 1 thicknesses are written, so the bottom layer's modulus column and the RMS column
  // get the two "-" of the next call; with one layer no values are passed, and the test expects
  // the dashes on a line of their own.
  runtime::write_formatted(unit, "(10(a1,f7.2,\\,:))", columns(station.station_thickness, nl - 1));
  runtime::write_line(unit, "(a1,a,a1,a)", tab, "-", tab, "-");

  // Drops are numbered from 1, and k - 1 indexes station loads, adjusted moduli, moduli and RMS
  // errors alike.
  for (int k = 1; k <= station.drop_count; ++k) {
    runtime::write_line(unit, "(a10,a1,f8.1,\\)", station.station_name, tab,
                        station.station_load[k - 1]);
    if (adjusted(values))
      runtime::write_line(unit, "(a1,f7.1,\\)", tab, state.adjusted_modulus[k - 1]);
    runtime::write_formatted(unit, "(10(a1,f7.1,\\,:))", columns(state.moduli[k - 1], nl));
    runtime::write_line(unit, "(a1,f5.2)", tab, report.rms_errors[k - 1]);
  }

  // A single drop gives no "Norm." row.
  if (station.drop_count >= 2) {
    runtime::write_line(unit, "(a10,a1,a,\\)", station.station_name, tab, "Norm.");
    if (adjusted(values))
      runtime::write_line(unit, "(a1,f7.1,\\)", tab, report.statistics.normalized_adjusted);
    runtime::write_formatted(unit, "(10(a1,f7.1,\\,:))",
                             columns(report.statistics.normalized_moduli, nl));
    // The average RMS error takes the RMS Error column of the normalized row.
    runtime::write_line(unit, "(a1,f5.2)", tab, report.average_rms_error);
  }
}

}  // namespace backcalc
