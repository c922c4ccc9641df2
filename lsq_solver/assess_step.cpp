#include "lsq_solver/assess_step.h"

#include <algorithm>
#include <cmath>

#include "lsq_solver/slots.h"

namespace lsq_solver {

namespace {

// The labelled blocks of the assessment; the order in which they hand over decides
// which verdict wins, so they are kept as they stand.
enum class Block { A, B, C, D, F, G, H, K, L, M, N, O, R, S1, S2, T, U, V, W, X, Z, Done };

}  // namespace

void assess_step(std::span<std::int32_t> iv, const std::int32_t& liv, const std::int32_t& lv,
                 std::span<float> v) {
  (void)liv;
  (void)lv;
  using namespace iv_slot;
  using namespace v_slot;

  std::int32_t& code = at(iv, assessment_code);
  std::int32_t& changes = at(iv, radius_changes);
  std::int32_t& tried = at(iv, models_tried);
  std::int32_t& restore = at(iv, restore_action);
  std::int32_t& saved_code = at(iv, saved_assessment_code);
  std::int32_t& switched_back = at(iv, model_switched_back);

  float& fv = at(v, f);
  float& f0 = at(v, f_at_iteration_start);
  float& fbest = at(v, best_f);
  float& step_length = at(v, scaled_step_length);
  float& saved_length = at(v, saved_step_length);
  float& gts = at(v, gradient_step_product);
  float& pred = at(v, predicted_reduction);
  float& newton_pred = at(v, newton_predicted_reduction);
  float& actual = at(v, actual_reduction);
  float& factor = at(v, radius_factor);
  const float newton_length = at(v, newton_step_length);
  const float step_parameter = at(v, stppar);
  const float relative_dx = at(v, reldx);
  const float lmax_s = at(v, lmaxs);

  std::int32_t nfc = at(iv, function_evaluation_count);
  float rfac1 = 1.0f;
  bool goodx = true;
  switched_back = 0;
  restore = 0;

  const std::int32_t entry = code;
  if (entry < 1 || entry > 12) {
    code = 13;
    return;
  }

  Block block = Block::Done;
  switch (entry) {
    case 1:
      block = Block::A;
      break;
    case 2:
      block = Block::B;
      break;
    case 3:
    case 4:
      block = Block::N;
      break;
    case 5:
      block = Block::C;
      break;
    case 6:
      block = Block::S2;
      break;
    case 12:
      block = Block::F;
      break;
    default:
      block = Block::R;
      break;
  }

  while (block != Block::Done) {
    switch (block) {
      case Block::N:
        changes = 0;
        tried = 1;
        fbest = f0;
        if (at(iv, too_big) == 0) {
          block = Block::D;
          break;
        }
        tried = -1;
        saved_code = entry;
        block = Block::T;
        break;

      case Block::A:
        if (at(iv, best_model) != at(iv, current_model)) {
          block = Block::B;
          break;
        }
        // The old model was kept with a smaller radius: no more models this iteration.
        changes = -1;
        tried = at(iv, models_limit);
        block = Block::D;
        break;

      case Block::B:
        tried = tried + 1;
        block = Block::C;
        break;

      case Block::C:
        if (tried > 0) {
          block = Block::O;
          break;
        }
        // A step too big to evaluate is being recomputed.
        if (at(iv, too_big) != 0) {
          block = Block::T;
          break;
        }
        tried = -tried;
        switch (saved_code) {
          case 1:
            block = Block::A;
            break;
          case 2:
            block = Block::B;
            break;
          case 3:
          case 4:
            block = Block::D;
            break;
          case 5:
            block = Block::L;
            break;
          default:
            block = Block::O;
            break;
        }
        break;

      case Block::O:
        if (at(iv, too_big) == 0) {
          block = Block::L;
          break;
        }
        if (changes > 0) {
          block = Block::K;
          break;
        }
        tried = -tried;
        saved_code = entry;
        block = Block::T;
        break;

      case Block::T:
        factor = at(v, decfac);
        changes = changes - 1;
        code = 5;
        restore = 1;
        return;

      case Block::L:
        if (fv < fbest) {
          block = Block::D;
          break;
        }
        if (at(iv, current_model) != at(iv, best_model)) {
          at(iv, current_model) = at(iv, best_model);
          switched_back = 1;
        }
        block = Block::K;
        break;

      case Block::K:
        if (fbest >= f0) {
          block = Block::D;
          break;
        }
        fv = fbest;
        pred = at(v, best_predicted_reduction);
        restore = 1;
        gts = at(v, best_gradient_step_product);
        if (switched_back == 0) rfac1 = static_cast<float>(double{step_length} / saved_length);
        step_length = saved_length;
        goodx = false;
        nfc = at(iv, jacobian_point_number);
        block = Block::D;
        break;

      case Block::D:
        actual = static_cast<float>(double{f0} - fv);
        if (actual > double{at(v, tuner2)} * pred || changes > 0) {
          block = Block::G;
          break;
        }
        // No decrease, or a trivial one.
        if (fv < f0) {
          at(iv, jacobian_point_number) = nfc;
        } else {
          fbest = fv;
          restore = 1;
          at(iv, best_model) = at(iv, current_model);
          fv = f0;
        }
        code = 1;
        if (tried >= at(iv, models_limit)) {
          code = 5;
          changes = changes - 1;
        }
        block = Block::M;
        break;

      case Block::G:
        rfac1 = 1.0f;
        at(iv, jacobian_point_number) = nfc;
        saved_length = step_length;
        if (actual > double{at(v, tuner1)} * pred) {
          block = Block::H;
          break;
        }
        // Much less decrease than predicted.
        code = tried >= at(iv, models_limit) ? 4 : 2;
        block = Block::M;
        break;

      case Block::M: {
        saved_code = code;
        // Quadratic interpolation of f along the step, bounded below by rdfcmn.
        const float e = static_cast<float>(double{actual} + gts);
        factor = static_cast<float>(0.5 * rfac1);
        if (e < gts)
          factor = static_cast<float>(rfac1 * std::max<double>(at(v, rdfcmn), 0.5 * gts / e));
        block = Block::F;
        break;
      }

      case Block::F:
        if (relative_dx <= at(v, xftol)) {
          code = 12;
          block = Block::X;
          break;
        }
        code = saved_code;
        block = fv < f0 ? Block::V : Block::W;
        break;

      case Block::H:
        if (actual < -double{at(v, tuner3)} * gts || changes < 0 || restore == 1) {
          block = Block::U;
          break;
        }
        // A good decrease: try a longer step.
        factor = at(v, rdfcmx);
        if (actual < (0.5 / factor - 1.0) * gts) {
          factor = static_cast<float>(
              std::max<double>(at(v, incfac), 0.5 * gts / (double{gts} + actual)));
        }
        code = 4;
        if (step_parameter == 0.0f) {
          block = Block::W;
          break;
        }
        if (newton_length >= 0.0f &&
            (newton_length < 2.0 * step_length || newton_pred < double{1.2f} * actual)) {
          block = Block::W;
          break;
        }
        // The step was held back by the radius and more can be gained.
        code = 5;
        changes = changes + 1;
        block = Block::V;
        break;

      case Block::V:
        fbest = fv;
        at(iv, best_model) = at(iv, current_model);
        if (restore != 1) restore = 2;
        saved_length = step_length;
        at(iv, jacobian_point_number) = nfc;
        at(v, best_predicted_reduction) = pred;
        at(v, best_gradient_step_product) = gts;
        block = Block::W;
        break;

      case Block::U:
        factor = 1.0f;
        code = 3;
        block = Block::W;
        break;

      case Block::W:
        saved_code = code;
        block = Block::X;
        break;

      case Block::R:
        code = saved_code;
        if (saved_length < 0.0f) code = 12;
        block = Block::X;
        break;

      case Block::X: {
        // x must go back to the saved best step, not to x0.
        if (restore == 1 && fbest < f0) restore = 3;
        if (std::fabs(fv) < at(v, afctol)) code = 10;
        if (0.5 * actual > pred) return;
        const float emax = static_cast<float>(double{at(v, rfctol)} * std::fabs(f0));
        const float emaxs = static_cast<float>(double{at(v, sctol)} * std::fabs(f0));
        if (pred <= emaxs && (step_length > lmax_s || step_parameter == 0.0f)) code = 11;
        if (newton_length >= 0.0f) {
          std::int32_t i = 0;
          if ((newton_pred > 0.0f && newton_pred <= emax) ||
              (newton_pred == 0.0f && pred == 0.0f)) {
            i = 2;
          }
          if (step_parameter == 0.0f && relative_dx <= at(v, xctol) && goodx) i = i + 1;
          if (i > 0) code = i + 6;
        }
        // Look-ahead for singular convergence.
        if (code > 5 && code != 12) return;
        if (step_parameter == 0.0f) return;
        if (step_length > lmax_s) {
          if (0.5 * step_length <= lmax_s) return;
          const float t = static_cast<float>(double{lmax_s} / step_length);
          if (!(t * (2.0 - t) * pred < emaxs)) return;
        } else {
          if (!(pred < emaxs)) return;
          if (newton_length > 0.0f && 0.5 * newton_length <= lmax_s) return;
        }
        block = Block::S1;
        break;
      }

      case Block::S1:
        if (newton_pred < 0.0f) {
          block = Block::Z;
          break;
        }
        at(v, best_gradient_step_product) = gts;
        // A negative length carries a false-convergence verdict across the recomputation.
        saved_length = code == 12 ? -step_length : step_length;
        at(v, best_predicted_reduction) = pred;
        restore = restore == 3 ? 0 : 2;
        code = 6;
        return;

      case Block::S2:
        step_length = std::fabs(saved_length);
        gts = at(v, best_gradient_step_product);
        code = saved_length <= 0.0f ? 12 : saved_code;
        // The reduction predicted for the step of length lmaxs.
        newton_pred = -pred;
        restore = 3;
        pred = at(v, best_predicted_reduction);
        block = Block::Z;
        break;

      case Block::Z:
        if (-newton_pred <= double{at(v, rfctol)} * std::fabs(f0)) code = 11;
        // A fit that ends after a trial without decrease ends at x0: the step saved
        // for the look-ahead is then the rejected trial step, not a better point.
        if (entry == 6 && (code == 11 || code == 12) && fv >= f0) restore = 1;
        return;

      case Block::Done:
        break;
    }
  }
}

float relative_step_size(const std::int32_t& p, std::span<const float> d, std::span<const float> x,
                         std::span<const float> x0) {
  float emax = 0.0f;
  float xmax = 0.0f;
  for (std::int32_t i = 0; i < p; ++i) {
    const float change = static_cast<float>(std::fabs((double{x[i]} - x0[i]) * d[i]));
    if (emax < change) emax = change;
    const float size = static_cast<float>((double{std::fabs(x0[i])} + std::fabs(x[i])) * d[i]);
    if (xmax < size) xmax = size;
  }
  return xmax > 0.0f ? static_cast<float>(double{emax} / xmax) : 0.0f;
}

}  // namespace lsq_solver
