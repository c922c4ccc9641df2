// The format interpreter behind write_formatted and render_format.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "runtime/unit_io.h"

namespace runtime {

// Renders a write onto the line a previous write left open (`open_text`, when
// `has_open_line`). On a faulty format or an item of the wrong kind, `error` says why
// and the lines are empty.
RenderedLines render_onto(std::string_view format, const std::vector<FormatItem>& items,
                          std::string_view open_text, bool has_open_line, std::string& error);

// Free-format (list-directed) write: items separated by blanks after a leading blank;
// no items give an empty line.
std::string render_free_format(const std::vector<FormatItem>& items);

}  // namespace runtime
