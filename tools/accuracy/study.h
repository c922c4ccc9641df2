// What the accuracy studies share: pavements as the engine and the reference both
// take them, and each one's responses at the pavement's points.
#pragma once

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

}  // namespace accuracy
