// What every fuzz target shares: the floating-point traps of a real run, on for the
// one input only (libFuzzer's own arithmetic runs without them).
#pragma once

#include <cfenv>

namespace fuzz {

class TrapsOn {
 public:
  TrapsOn() { feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW); }
  ~TrapsOn() {
    fedisableexcept(FE_ALL_EXCEPT);
    std::feclearexcept(FE_ALL_EXCEPT);
  }
  TrapsOn(const TrapsOn&) = delete;
  TrapsOn& operator=(const TrapsOn&) = delete;
};

}  // namespace fuzz
