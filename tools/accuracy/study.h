// What the accuracy studies share: pavements as the engine and the reference both
// take them, and each one's responses at the pavement's points.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/accuracy/layered_reference.h"

namespace accuracy {

inline constexpr double pi = 3.14159265358979323846;

struct Load {
  double force = 0.0;   // lbf
  double radius = 0.0;  // in
  double x = 0.0;
  double pressure() const { return force / (pi * radius * radius); }
};

struct Where {
  const char* label;
  int layer;
  double x;
  double depth;
};

struct Pavement {
  const char* name;
  std::vector<reference::Layer> layers;  // psi, in; the last is the half-space
  std::vector<Load> loads;
  std::vector<Where> points;
};

// All points and loads lie on the x axis, so a single load's radial direction at a
// point is x and its tangential one y.
struct Values {
  double deflection = 0.0;                             // downward, in
  double sigma_z = 0.0, sigma_x = 0.0, sigma_y = 0.0;  // tension positive, psi
  double eps_x = 0.0, eps_y = 0.0, eps_z = 0.0;        // tension positive
};

// The engine in one call with every point of the pavement, as a program calls it
// with its points; at most 50 points and 20 loads.
std::vector<Values> run_engine(const Pavement& p);

// The engine as Korvadin calls it for one plate: the sensors in one call, the points
// on the load axis below the surface (the default critical points) in another, the
// points off it below the surface (evaluation points) in a third. The engine's step
// depends on the farthest point of a call, so this is not the same as one call.
std::vector<Values> run_engine_as_korvadin(const Pavement& p);

// Every load's axisymmetric reference field superposed.
std::vector<Values> run_reference(const Pavement& p, const reference::Accuracy& accuracy);

// The reference's check of itself: the same integration, finer everywhere.
inline constexpr reference::Accuracy finer{
    .gauss_nodes_per_panel = 24, .panel_scale = 0.5, .tail_factor = 110.0};

double relative(double value, double exact);

// The 15 cm (5.91 in) plate at 9000 lbf, 82 psi, and a usual layout of its sensors.
inline constexpr Load fwd_plate{9000.0, 5.91, 0.0};
inline constexpr double usual_sensors[] = {0, 8, 12, 18, 24, 36, 48, 60, 72};
// Korvadin's fit leaves out a sensor whose deflection is below 0.01 mils (in English
// units), so a relative error of a smaller deflection weighs nothing there.
inline constexpr double smallest_fitted_deflection = 1e-5;  // in

// A layer system of the studies beyond the summary table (deep and random systems).
struct System {
  std::string name;
  std::vector<reference::Layer> layers;
  std::string group = {};  // of the random set: how much stiffer a lower layer is
};

inline constexpr std::uint64_t random_seed = 5489;  // the Mersenne twister's own default
inline constexpr const char* random_groups[] = {
    "no layer stiffer than the surface", "a layer 1 to 10 times as stiff as the surface",
    "a layer more than 10 times as stiff as the surface"};

// Bonded systems of 2 to 5 layers: thicknesses 1 to 24 in, moduli from 3 to 4000 ksi
// and Poisson's ratios from 0.15 to 0.5, each layer drawn on its own, in any order.
// The same systems on every machine and every run; a longer set begins with the
// systems of a shorter one.
std::vector<System> random_set(int count);

// work(0) to work(count - 1) on a few threads: the reference takes seconds per system.
void for_each_in_parallel(std::size_t count, const std::function<void(std::size_t)>& work);

}  // namespace accuracy
