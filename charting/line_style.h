// The window shell's line style of a record's line type, for draw_graph's grid lines
// and draw_series' set lines alike.
#pragma once

#include <cstdint>

#include "charting/charting.h"
#include "window_shell/drawing.h"

namespace charting {

inline window_shell::LineStyle line_style(std::int32_t type) {
  return type == dashed_line   ? window_shell::LineStyle::dashed
         : type == dotted_line ? window_shell::LineStyle::dotted
                               : window_shell::LineStyle::solid;
}

}  // namespace charting
