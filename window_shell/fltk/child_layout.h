// Where a child window lies in the frame's client area, by its state: plain integer
// arithmetic, safe on any thread.
#pragma once

#include <algorithm>
#include <cstdint>

#include "window_shell/fltk/fltk_views.h"

namespace window_shell::fltk {

struct ChildLayout {
  // As shown: 1 minimised, 2 maximised, 3 normal. A new window fills the frame until
  // the program or the user gives it another state.
  int type = 2;
  Geometry normal;  // in the frame's client area
  int generation = 0;
  bool picture = false;              // selected for drawing once: shows its picture from then on
  std::uint64_t revision_shown = 0;  // of the complete picture the view holds
};

// Minimised windows line up along the client area's bottom, `minimised_index` the
// window's place among them.
inline Geometry child_geometry(const ChildLayout& c, int client_w, int client_h,
                               int minimised_index) {
  switch (c.type) {
    case 1: {
      const int h = caption_height + 2 * edge;
      return {minimised_index * minimised_width, std::max(client_h - h, 0), minimised_width, h};
    }
    case 2:
      return {0, 0, client_w, client_h};
    default: {
      // A restored or placed window stays inside the client area, its caption buttons
      // and scroll bars within reach: a smaller frame moves it and, where it must,
      // shrinks it, until a larger one gives it its own place and size back.
      Geometry g = c.normal;
      g.w = std::min(g.w, client_w);
      g.h = std::min(g.h, client_h);
      g.x = std::clamp(g.x, 0, client_w - g.w);
      g.y = std::clamp(g.y, 0, client_h - g.h);
      return g;
    }
  }
}

}  // namespace window_shell::fltk
