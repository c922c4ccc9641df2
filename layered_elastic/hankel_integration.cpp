#include "layered_elastic/hankel_integration.h"

#include <algorithm>
#include <cmath>

#include "layered_elastic/layer_kernel.h"
#include "layered_elastic/node_batch.h"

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

void add_term(NodeBatch& batch, int n, double factor) {
  batch.terms[batch.term_count++] = {n, factor};
}

// Weddle's rule with step doubling at unfrozen panel ends, until the kernel measure at
// a panel end is negligible. A batch holds the rest of the current panel, and more
// panels while the step is at the cap, where it stays whatever the kernel says; nodes
// planned past the panel end that stops the loop are left unused.
void weddle_loop(const NodeBatchSetup& setup, double h, double threshold, double r_max,
                 std::span<ComponentRow> running) {
  static constexpr int weight[7] = {5, 5, 1, 6, 1, 5, 2};
  static constexpr int next_phase[7] = {2, 2, 3, 4, 5, 6, 0};
  const auto slot_of = [](int phase) { return (phase >= 2 && phase <= 6) ? phase : 1; };
  const double cap = step_cap(r_max);
  double m = 0.0;
  int phase = 1;
  NodeBatch batch;
  while (true) {
    batch.count = 0;
    double planned_m = m;
    int planned_phase = phase;
    while (batch.count < max_batch_nodes) {
      planned_m += h;
      batch.m[batch.count++] = planned_m;
      planned_phase = next_phase[slot_of(planned_phase)];
      if (planned_phase != 0) continue;
      planned_phase = 1;
      if (h != cap) break;
    }
    evaluate_node_batch(setup, batch);
    batch.term_count = 0;
    bool stop = false;
    for (int n = 0; n < batch.count && !stop; ++n) {
      m = batch.m[n];
      const int slot = slot_of(phase);
      add_term(batch, n, h * weight[slot] * weddle_factor);
      phase = next_phase[slot];
      if (phase != 0) continue;
      phase = 1;
      const double measure = batch.measure[n];
      // The freeze flag: the measure above the threshold holds the step.
      if (!(std::fabs(measure) > threshold)) {
        double doubled = 2.0 * h;
        threshold *= 0.5;
        if (doubled >= cap) {
          doubled = cap;
          threshold = 0.0;
        }
        // The shared end node takes the next panel's own weight.
        add_term(batch, n, (doubled - h) * weddle_factor);
        h = doubled;
      }
      // Written so that a measure that is not a number also ends the loop.
      stop = !(std::fabs(measure) > stop_measure);
    }
    add_node_terms(setup, batch, running);
    if (stop) return;
  }
}

// Simpson's rule on the frictionless path: the step doubles at every unfrozen pair end,
// so a batch holds one pair, of weights 4 and 2 times h/3.
void simpson_loop(const NodeBatchSetup& setup, double h, double threshold,
                  std::span<ComponentRow> running) {
  double m = 0.0;
  NodeBatch batch;
  while (true) {
    batch.count = 2;
    batch.m[0] = m + h;
    batch.m[1] = batch.m[0] + h;
    m = batch.m[1];
    batch.step_threshold = threshold;
    evaluate_node_batch(setup, batch);
    batch.term_count = 0;
    add_term(batch, 0, h * 4 * simpson_factor);
    add_term(batch, 1, h * 2 * simpson_factor);
    if (batch.freeze_flag[1] == 0) {
      add_term(batch, 1, h * simpson_factor);
      threshold *= double{0.1f};
      h = 2.0 * h;
    }
    add_node_terms(setup, batch, running);
    if (threshold <= simpson_stop_threshold) return;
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
  double previous = 0.0;
  double m = 0.0;
  // March up to the first point where the measure stops falling, a batch of steps at a
  // time. Past m = 20 the measure is exactly 0, so the march ends there at the latest.
  const KernelConstants constants =
      kernel_constants(system.modulus, system.poisson_ratio, lambda, system.interface_factor);
  std::array<double, max_batch_nodes> march_m;
  std::array<double, max_batch_nodes> march_measure;
  bool falling = true;
  while (falling) {
    for (double& node : march_m) {
      m += march_step;
      node = m;
    }
    kernel_measures(constants, march_m, march_measure);
    for (int n = 0; n < max_batch_nodes && falling; ++n) {
      previous = measure;
      measure = march_measure[n];
      falling = previous > measure;
    }
  }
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
  clear_rows(work.running);
  add_origin_term(system, g, initial_step, work.running);

  const KernelConstants constants =
      kernel_constants(modulus, nu, g.lambda, system.interface_factor);
  NodeBatchSetup setup;
  setup.system = &system;
  setup.geometry = &g;
  setup.constants = &constants;
  setup.alternative_kernel = !weddle;
  setup.pairs = work.pairs;
  setup.distinct_distance = work.distinct_distance.first(distinct);
  group_points(g, evaluation_mode == surface_only_mode, work.point_order, work.point_role);
  setup.point_order = work.point_order;
  setup.point_role = work.point_role;
  setup.bessel = work.batch_bessel;
  setup.load_weight = work.batch_load_weight;
  setup.integrand = work.batch_integrand;
  if (weddle) {
    weddle_loop(setup, initial_step, start.step_threshold, r_max, work.running);
  } else {
    simpson_loop(setup, initial_step, start.step_threshold, work.running);
  }
  return initial_step;
}

}  // namespace layered_elastic
