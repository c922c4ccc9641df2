#include "layered_elastic/hankel_integration.h"

#include <algorithm>
#include <cmath>

#include "layered_elastic/bessel.h"
#include "layered_elastic/layer_kernel.h"

namespace layered_elastic {

namespace {

constexpr std::int32_t surface_only_mode = 2;
constexpr double weddle_factor = 0.30000000000000004;  // 3/10 of Weddle's rule
constexpr double simpson_factor = 0.3333333333333333;
constexpr double march_step = 0.02f;
constexpr double stop_measure = 0.0001f;
constexpr double simpson_start_threshold = 0.01f;
constexpr double simpson_stop_threshold = 0.000001f;

// Growth of the first step for small loads: L = 1 + 0.5 log10(1/amax). A largest
// radius of 100 thicknesses or more gives L <= 0; the caller then falls back to the cap.
double growth_factor(std::span<const double> radius) {
  double amax = radius[0];
  for (std::size_t j = 1; j < radius.size(); ++j) {
    if (radius[j] > amax) amax = radius[j];
  }
  if (!(amax > 0.0)) return 0.0;
  return 1.0 + 0.5 * std::log10(1.0 / amax);
}

// The stiffness contrast between layers 1 and 5 that the kernel starts from at m = 0.
double contrast(const LayerSystem& system) {
  const double e1 = system.modulus[0];
  const double e5 = system.modulus[4];
  const double nu1 = system.poisson_ratio[0];
  const double nu5 = system.poisson_ratio[4];
  const double denominator = (1.0 - nu1 * nu1) * e5;
  if (denominator == 0.0) return 0.0;
  return 1.0 - e1 * (1.0 - nu5 * nu5) / denominator;
}

bool bad_constants(const LayerSystem& system) {
  for (int k = 0; k < 5; ++k) {
    if (system.modulus[k] == 0.0 || system.poisson_ratio[k] == -1.0) return true;
  }
  return system.poisson_ratio[0] == 1.0;
}

// The m = 0 node of the u_z integrals, with Weddle's end weight 3h/10 on both paths.
void add_origin_term(const LayerSystem& system, const NormalizedGeometry& g, double h,
                     std::span<ComponentRow> running) {
  if (bad_constants(system)) return;
  const auto& e = system.modulus;
  const auto& nu = system.poisson_ratio;
  const std::array<double, 4> r = shear_modulus_ratios(e, nu);
  const double d = 1.0 - (1.0 - nu[4]) / (1.0 - nu[0]) * r[3] * r[2] * r[0] * r[1];
  for (std::size_t i = 0; i < running.size(); ++i) {
    const std::int32_t layer = g.layer[i];
    for (std::size_t j = 0; j < g.radius.size(); ++j) {
      const double p = g.pressure[j];
      const double a2 = g.radius[j] * g.radius[j];
      double term = 0.0;
      if (layer == 1) {
        term = g.depth[i] == 0.0 ? d * h * p * a2 * 0.07500000000000001
                                 : d * (1.0 - nu[0]) * h * p * a2 * weddle_factor;
      } else if (layer == 2) {
        term =
            -(1.0 - nu[4]) * a2 / e[1] * h * p * r[3] * r[2] * r[1] * (1.0 + nu[1]) * weddle_factor;
      } else if (layer == 3) {
        term = -(1.0 - nu[4]) * a2 / e[2] * h * p * r[3] * r[2] * (1.0 + nu[2]) * weddle_factor;
      } else if (layer == 4) {
        term = -(1.0 - nu[4]) * a2 / e[3] * h * p * r[3] * (1.0 + nu[3]) * weddle_factor;
      }
      running[i][component_u_z] += term;
    }
  }
}

// The largest load-point distance is the largest of the distinct ones.
double largest_distance(std::span<const double> distinct_distance, std::int32_t evaluation_mode) {
  if (evaluation_mode == surface_only_mode) return 1.0;
  double r_max = 0.0;
  for (double r : distinct_distance) {
    if (r > r_max) r_max = r;
  }
  return r_max;
}

// Pair geometry once per call, and each distinct distance once, so that the node loop
// evaluates one J0/J1 pair per distinct distance.
std::size_t prepare_pairs(const NormalizedGeometry& g, const IntegrationWork& work) {
  std::size_t distinct = 0;
  const std::size_t loads = g.load_x.size();
  for (std::size_t i = 0; i < g.point_x.size(); ++i) {
    for (std::size_t j = 0; j < loads; ++j) {
      PairGeometry& pair = work.pairs[i * loads + j];
      pair = pair_geometry(g.load_x[j], g.load_y[j], g.point_x[i], g.point_y[i]);
      std::size_t slot = 0;
      while (slot < distinct && work.distinct_distance[slot] != pair.r) ++slot;
      if (slot == distinct) work.distinct_distance[distinct++] = pair.r;
      pair.bessel_slot = static_cast<int>(slot);
    }
  }
  return distinct;
}

void clear_rows(std::span<ComponentRow> rows) {
  for (ComponentRow& row : rows) row.fill(0.0);
}

void accumulate(std::span<ComponentRow> running, std::span<const ComponentRow> integrand,
                double factor) {
  for (std::size_t i = 0; i < running.size(); ++i) {
    for (int c = 0; c < 9; ++c) running[i][c] += integrand[i][c] * factor;
  }
}

}  // namespace

double step_cap(double r_max) { return r_max >= 2.5 ? 0.5 / r_max : double{0.2f}; }

StepStart select_initial_step(const LayerSystem& system, std::span<const double> radius,
                              double r_max) {
  const double cap = step_cap(r_max);
  StepStart start;
  start.initial_step =
      std::sqrt(system.modulus[4] / system.modulus[0]) * growth_factor(radius) * double{0.1f};
  start.step_threshold = std::fabs((1.0 - system.poisson_ratio[0]) * contrast(system));
  if (!(start.initial_step > 0.0) || start.initial_step >= cap) {
    start.initial_step = cap;
    start.step_threshold = 0.0;
  }
  return start;
}

StepStart search_initial_step(const LayerSystem& system, const std::array<double, 4>& lambda,
                              std::span<const double> radius, double r_max) {
  const double cap = step_cap(r_max);
  double measure = 2.0 * (1.0 - system.poisson_ratio[0]) * contrast(system);
  const double start_measure = std::fabs(measure);
  LayerCoefficients coefficients{};
  std::int32_t freeze_flag = 0;
  double previous = 0.0;
  double m = 0.0;
  // March up to the first point where the measure stops falling. Past m = 20 the
  // measure is exactly 0, so the march ends there at the latest.
  const KernelConstants constants =
      kernel_constants(system.modulus, system.poisson_ratio, lambda, system.interface_factor);
  do {
    m += march_step;
    previous = measure;
    kernel_general_at(m, constants, coefficients, previous, freeze_flag, measure);
  } while (previous > measure);
  const double scale = std::max(std::fabs(previous), start_measure);
  StepStart start;
  start.step_threshold = std::fabs(0.5 * previous);
  // A measure of 0 at both ends (layers 1 and 5 of equal E/(1 - nu^2)) leaves no scale;
  // the step is then the cap, as an infinite first step would be.
  start.initial_step =
      scale > 0.0 ? std::sqrt(1.0 / scale) * growth_factor(radius) * double{0.1f} : cap + 1.0;
  if (!(start.initial_step > 0.0) || start.initial_step > cap) {
    start.initial_step = cap;
    start.step_threshold = 0.0;
  }
  return start;
}

double integrate_hankel(const LayerSystem& system, const NormalizedGeometry& g,
                        std::int32_t evaluation_mode, const IntegrationWork& work) {
  const auto& modulus = system.modulus;
  const auto& nu = system.poisson_ratio;
  const bool weddle = system.interface_factor[0] != 0.0 && system.interface_factor[1] != 0.0;
  const std::size_t distinct = prepare_pairs(g, work);
  const double r_max = largest_distance(work.distinct_distance.first(distinct), evaluation_mode);
  const double e_min = *std::min_element(modulus.begin(), modulus.end());

  StepStart start;
  if (!weddle) {
    start.initial_step = double{0.1f};
    start.step_threshold = simpson_start_threshold;
  } else if (modulus[4] > e_min) {
    start = search_initial_step(system, g.lambda, g.radius, r_max);
  } else {
    start = select_initial_step(system, g.radius, r_max);
  }
  const double initial_step = start.initial_step;
  double threshold = start.step_threshold;
  double h = initial_step;
  double m = 0.0;
  int phase = weddle ? 1 : 0;
  clear_rows(work.running);
  clear_rows(work.integrand);
  add_origin_term(system, g, h, work.running);

  const std::size_t point_count = g.point_x.size();
  const std::size_t load_count = g.load_x.size();
  bool any_surface_point = false;
  for (double z : g.depth) any_surface_point = any_surface_point || z == 0.0;

  const KernelConstants constants =
      kernel_constants(modulus, nu, g.lambda, system.interface_factor);
  LayerCoefficients coefficients{};
  std::int32_t freeze_flag = 0;
  double measure = 0.0;
  while (true) {
    m += h;
    // e^(-m lambda1): both the kernel and the surface integrand take it.
    const double decay1 = cut_exp(m * g.lambda[0]);
    if (weddle) {
      kernel_general_at(m, decay1, constants, coefficients, threshold, freeze_flag, measure);
    } else {
      kernel_alternative_at(m, decay1, constants, coefficients, threshold, freeze_flag);
    }
    for (std::size_t j = 0; j < load_count; ++j) {
      work.load_weight[j] = g.pressure[j] * g.radius[j] * bessel_j1_of_load(m * g.radius[j]);
    }
    for (std::size_t d = 0; d < distinct; ++d) {
      bessel_j0_j1(m * work.distinct_distance[d], work.distinct_bessel[d].j0,
                   work.distinct_bessel[d].j1);
    }
    PointIntegrand surface;
    if (any_surface_point) {
      surface = surface_integrand_at(decay1, coefficients[0], coefficients[1], nu[0], m);
    }
    for (std::size_t i = 0; i < point_count; ++i) {
      ComponentRow& row = work.integrand[i];
      row.fill(0.0);
      const double z = g.depth[i];
      const std::int32_t layer = g.layer[i];
      PointIntegrand point;
      if (z == 0.0) {
        point = surface;
      } else if (evaluation_mode != surface_only_mode && layer >= 1 && layer <= 4) {
        point = layer_integrand(layer, z, g.lambda, modulus, nu, m, coefficients);
      } else {
        continue;
      }
      for (std::size_t j = 0; j < load_count; ++j) {
        const PairGeometry& pair = work.pairs[i * load_count + j];
        const BesselPair& bessel = work.distinct_bessel[pair.bessel_slot];
        add_pair_integrand(row, point, work.load_weight[j], bessel.j0, bessel.j1, m, pair);
      }
    }

    if (weddle) {
      static constexpr int weight[7] = {5, 5, 1, 6, 1, 5, 2};
      static constexpr int next_phase[7] = {2, 2, 3, 4, 5, 6, 0};
      const int slot = (phase >= 2 && phase <= 6) ? phase : 1;
      accumulate(work.running, work.integrand, h * weight[slot] * weddle_factor);
      phase = next_phase[slot];
      if (phase != 0) continue;
      phase = 1;
      if (freeze_flag == 0) {
        double doubled = 2.0 * h;
        threshold *= 0.5;
        const double cap = step_cap(r_max);
        if (doubled >= cap) {
          doubled = cap;
          threshold = 0.0;
        }
        // The shared end node takes the next panel's own weight.
        accumulate(work.running, work.integrand, (doubled - h) * weddle_factor);
        h = doubled;
      }
      // Written so that a measure that is not a number also ends the loop.
      if (!(std::fabs(measure) > stop_measure)) break;
    } else {
      const int weight = phase == 0 ? 4 : 2;
      accumulate(work.running, work.integrand, h * weight * simpson_factor);
      phase = phase == 0 ? 1 : 0;
      if (phase == 1) continue;
      if (freeze_flag == 0) {
        accumulate(work.running, work.integrand, h * simpson_factor);
        threshold *= double{0.1f};
        h = 2.0 * h;
      }
      if (threshold <= simpson_stop_threshold) break;
    }
  }
  return initial_step;
}

}  // namespace layered_elastic
