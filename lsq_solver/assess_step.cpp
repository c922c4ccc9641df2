#include "lsq_solver/assess_step.h"

#include <algorithm>
#include <cmath>

#include "lsq_solver/slots.h"

namespace lsq_solver {

namespace {

namespace ac = assessment;

// The assessment as a sequence of named judgements, each handing over to the next;
// the order in which they hand over decides which verdict wins.
class Assessment {
 public:
  Assessment(std::span<std::int32_t> iv, std::span<float> v)
      : iv_(iv),
        v_(v),
        code_(at(iv, iv_slot::assessment_code)),
        changes_(at(iv, iv_slot::radius_changes)),
        tried_(at(iv, iv_slot::models_tried)),
        restore_(at(iv, iv_slot::restore_action)),
        saved_code_(at(iv, iv_slot::saved_assessment_code)),
        switched_back_(at(iv, iv_slot::model_switched_back)),
        f_(at(v, v_slot::f)),
        f0_(at(v, v_slot::f_at_iteration_start)),
        fbest_(at(v, v_slot::best_f)),
        step_length_(at(v, v_slot::scaled_step_length)),
        saved_length_(at(v, v_slot::saved_step_length)),
        gts_(at(v, v_slot::gradient_step_product)),
        pred_(at(v, v_slot::predicted_reduction)),
        newton_pred_(at(v, v_slot::newton_predicted_reduction)),
        actual_(at(v, v_slot::actual_reduction)),
        factor_(at(v, v_slot::radius_factor)),
        newton_length_(at(v, v_slot::newton_step_length)),
        step_parameter_(at(v, v_slot::stppar)),
        relative_dx_(at(v, v_slot::reldx)),
        lmax_s_(at(v, v_slot::lmaxs)),
        nfc_(at(iv, iv_slot::function_evaluation_count)),
        entry_(code_) {}

  void run() {
    switched_back_ = 0;
    restore_ = restore::nothing;
    if (entry_ < ac::smaller_step_or_other_model || entry_ > ac::false_convergence) {
      code_ = ac::invalid_entry;
      return;
    }
    Next next = first_judgement();
    while (next != Next::done) next = judge(next);
  }

 private:
  enum class Next {
    new_iteration,
    same_model_smaller_step,
    new_model,
    recomputed_step,
    oversize_check,
    step_too_big,
    loser_test,
    take_back_best,
    decrease_test,
    nontrivial_decrease,
    decrease_factor,
    false_convergence_test,
    good_decrease,
    save_good_step,
    accept_radius_unchanged,
    record_code,
    restart_after_convergence,
    convergence_tests,
    ask_lookahead,
    lookahead_computed,
    singular_convergence_test,
    done,
  };

  std::int32_t& I(std::int32_t slot) { return at(iv_, slot); }
  float V(std::int32_t slot) { return at(v_, slot); }

  Next first_judgement() const {
    switch (entry_) {
      case ac::smaller_step_or_other_model:
        return Next::same_model_smaller_step;
      case ac::accept_or_other_model:
        return Next::new_model;
      case ac::accept_by_gradient_tests:
      case ac::accept:
        return Next::new_iteration;
      case ac::recompute_step:
        return Next::recomputed_step;
      case ac::singular_lookahead:
        return Next::lookahead_computed;
      case ac::false_convergence:
        return Next::false_convergence_test;
      default:
        return Next::restart_after_convergence;
    }
  }

  Next judge(Next next) {
    switch (next) {
      case Next::new_iteration:
        return new_iteration();
      case Next::same_model_smaller_step:
        return same_model_smaller_step();
      case Next::new_model:
        ++tried_;
        return Next::recomputed_step;
      case Next::recomputed_step:
        return recomputed_step();
      case Next::oversize_check:
        return oversize_check();
      case Next::step_too_big:
        return step_too_big();
      case Next::loser_test:
        return loser_test();
      case Next::take_back_best:
        return take_back_best();
      case Next::decrease_test:
        return decrease_test();
      case Next::nontrivial_decrease:
        return nontrivial_decrease();
      case Next::decrease_factor:
        return decrease_factor();
      case Next::false_convergence_test:
        return false_convergence_test();
      case Next::good_decrease:
        return good_decrease();
      case Next::save_good_step:
        return save_good_step();
      case Next::accept_radius_unchanged:
        factor_ = 1.0f;
        code_ = ac::accept_by_gradient_tests;
        return Next::record_code;
      case Next::record_code:
        saved_code_ = code_;
        return Next::convergence_tests;
      case Next::restart_after_convergence:
        code_ = saved_code_;
        if (saved_length_ < 0.0f) code_ = ac::false_convergence;
        return Next::convergence_tests;
      case Next::convergence_tests:
        return convergence_tests();
      case Next::ask_lookahead:
        return ask_lookahead();
      case Next::lookahead_computed:
        return lookahead_computed();
      case Next::singular_convergence_test:
        return singular_convergence_test();
      case Next::done:
        break;
    }
    return Next::done;
  }

  // The first step of an iteration: its start is the best point so far.
  Next new_iteration() {
    changes_ = 0;
    tried_ = 1;
    fbest_ = f0_;
    if (I(iv_slot::too_big) == 0) return Next::decrease_test;
    tried_ = -1;
    saved_code_ = entry_;
    return Next::step_too_big;
  }

  // After a return of 1: a new model is being tried, or the old one was kept with a
  // smaller radius, after which no more models are tried this iteration.
  Next same_model_smaller_step() {
    if (I(iv_slot::best_model) != I(iv_slot::current_model)) return Next::new_model;
    changes_ = -1;
    tried_ = I(iv_slot::models_limit);
    return Next::decrease_test;
  }

  // A step recomputed after a verdict; models_tried is negative while a step too big
  // to evaluate is being recomputed, and the saved code then says where to resume.
  Next recomputed_step() {
    if (tried_ > 0) return Next::oversize_check;
    if (I(iv_slot::too_big) != 0) return Next::step_too_big;
    tried_ = -tried_;
    switch (saved_code_) {
      case ac::smaller_step_or_other_model:
        return Next::same_model_smaller_step;
      case ac::accept_or_other_model:
        return Next::new_model;
      case ac::accept_by_gradient_tests:
      case ac::accept:
        return Next::decrease_test;
      case ac::recompute_step:
        return Next::loser_test;
      default:
        return Next::oversize_check;
    }
  }

  // A recomputed step that cannot be evaluated: after a radius increase the best
  // earlier step is taken back, else the radius shrinks.
  Next oversize_check() {
    if (I(iv_slot::too_big) == 0) return Next::loser_test;
    if (changes_ > 0) return Next::take_back_best;
    tried_ = -tried_;
    saved_code_ = entry_;
    return Next::step_too_big;
  }

  Next step_too_big() {
    factor_ = V(v_slot::decfac);
    changes_ = changes_ - 1;
    code_ = ac::recompute_step;
    restore_ = restore::x_to_x0;
    return Next::done;
  }

  // A step no better than the best one of the iteration loses to it, and its model
  // gives way to the best one's.
  Next loser_test() {
    if (f_ < fbest_) return Next::decrease_test;
    if (I(iv_slot::current_model) != I(iv_slot::best_model)) {
      I(iv_slot::current_model) = I(iv_slot::best_model);
      switched_back_ = 1;
    }
    return Next::take_back_best;
  }

  Next take_back_best() {
    if (fbest_ >= f0_) return Next::decrease_test;
    f_ = fbest_;
    pred_ = V(v_slot::best_predicted_reduction);
    restore_ = restore::x_to_x0;
    gts_ = V(v_slot::best_gradient_step_product);
    if (switched_back_ == 0) rfac1_ = static_cast<float>(double{step_length_} / saved_length_);
    step_length_ = saved_length_;
    goodx_ = false;
    nfc_ = I(iv_slot::jacobian_point_number);
    return Next::decrease_test;
  }

  // Is the fall of f worth keeping: more than tuner2 of the predicted reduction?
  Next decrease_test() {
    actual_ = static_cast<float>(double{f0_} - f_);
    if (actual_ > double{V(v_slot::tuner2)} * pred_ || changes_ > 0) {
      return Next::nontrivial_decrease;
    }
    // No decrease, or a trivial one.
    if (f_ < f0_) {
      I(iv_slot::jacobian_point_number) = nfc_;
    } else {
      fbest_ = f_;
      restore_ = restore::x_to_x0;
      I(iv_slot::best_model) = I(iv_slot::current_model);
      f_ = f0_;
    }
    code_ = ac::smaller_step_or_other_model;
    if (tried_ >= I(iv_slot::models_limit)) {
      code_ = ac::recompute_step;
      changes_ = changes_ - 1;
    }
    return Next::decrease_factor;
  }

  Next nontrivial_decrease() {
    rfac1_ = 1.0f;
    I(iv_slot::jacobian_point_number) = nfc_;
    saved_length_ = step_length_;
    if (actual_ > double{V(v_slot::tuner1)} * pred_) return Next::good_decrease;
    // Much less decrease than predicted: accept with a smaller radius, or consider the
    // other model.
    code_ = tried_ >= I(iv_slot::models_limit) ? ac::accept : ac::accept_or_other_model;
    return Next::decrease_factor;
  }

  // The radius factor from the quadratic interpolation of f along the step, bounded
  // below by rdfcmn.
  Next decrease_factor() {
    saved_code_ = code_;
    const float e = static_cast<float>(double{actual_} + gts_);
    factor_ = static_cast<float>(0.5 * rfac1_);
    if (e < gts_) {
      factor_ = static_cast<float>(rfac1_ * std::max<double>(V(v_slot::rdfcmn), 0.5 * gts_ / e));
    }
    return Next::false_convergence_test;
  }

  // A step that fell short, yet no longer than xftol relative to x: false convergence.
  Next false_convergence_test() {
    if (relative_dx_ <= V(v_slot::xftol)) {
      code_ = ac::false_convergence;
      return Next::convergence_tests;
    }
    code_ = saved_code_;
    return f_ < f0_ ? Next::save_good_step : Next::record_code;
  }

  // A good decrease: unless f fell against the slope or the radius has shrunk, try a
  // longer step; a step held back by the radius is recomputed at once.
  Next good_decrease() {
    if (actual_ < -double{V(v_slot::tuner3)} * gts_ || changes_ < 0 ||
        restore_ == restore::x_to_x0) {
      return Next::accept_radius_unchanged;
    }
    factor_ = V(v_slot::rdfcmx);
    if (actual_ < (0.5 / factor_ - 1.0) * gts_) {
      factor_ = static_cast<float>(
          std::max<double>(V(v_slot::incfac), 0.5 * gts_ / (double{gts_} + actual_)));
    }
    code_ = ac::accept;
    if (step_parameter_ == 0.0f) return Next::record_code;
    if (newton_length_ >= 0.0f &&
        (newton_length_ < 2.0 * step_length_ || newton_pred_ < double{1.2f} * actual_)) {
      return Next::record_code;
    }
    // The step was held back by the radius and more can be gained.
    code_ = ac::recompute_step;
    changes_ = changes_ + 1;
    return Next::save_good_step;
  }

  Next save_good_step() {
    fbest_ = f_;
    I(iv_slot::best_model) = I(iv_slot::current_model);
    if (restore_ != restore::x_to_x0) restore_ = restore::save_step;
    saved_length_ = step_length_;
    I(iv_slot::jacobian_point_number) = nfc_;
    at(v_, v_slot::best_predicted_reduction) = pred_;
    at(v_, v_slot::best_gradient_step_product) = gts_;
    return Next::record_code;
  }

  // The convergence tests, each later verdict overriding an earlier one, then the
  // look-ahead for singular convergence.
  Next convergence_tests() {
    // x must go back to the saved best step, not to x0.
    if (restore_ == restore::x_to_x0 && fbest_ < f0_) restore_ = restore::take_back_saved;
    if (std::fabs(f_) < V(v_slot::afctol)) code_ = ac::absolute_function_convergence;
    if (0.5 * actual_ > pred_) return Next::done;
    const float emax = static_cast<float>(double{V(v_slot::rfctol)} * std::fabs(f0_));
    const float emaxs = static_cast<float>(double{V(v_slot::sctol)} * std::fabs(f0_));
    if (pred_ <= emaxs && (step_length_ > lmax_s_ || step_parameter_ == 0.0f)) {
      code_ = ac::singular_convergence;
    }
    if (newton_length_ >= 0.0f) {
      // 1: the x test, 2: the relative function test, 3: both.
      std::int32_t i = 0;
      if ((newton_pred_ > 0.0f && newton_pred_ <= emax) ||
          (newton_pred_ == 0.0f && pred_ == 0.0f)) {
        i = 2;
      }
      if (step_parameter_ == 0.0f && relative_dx_ <= V(v_slot::xctol) && goodx_) i = i + 1;
      if (i > 0) code_ = i + 6;
    }
    // Would a step of length lmaxs predict a reduction below sctol of f?
    if (code_ > ac::recompute_step && code_ != ac::false_convergence) return Next::done;
    if (step_parameter_ == 0.0f) return Next::done;
    if (step_length_ > lmax_s_) {
      if (0.5 * step_length_ <= lmax_s_) return Next::done;
      const float t = static_cast<float>(double{lmax_s_} / step_length_);
      if (!(t * (2.0 - t) * pred_ < emaxs)) return Next::done;
    } else {
      if (!(pred_ < emaxs)) return Next::done;
      if (newton_length_ > 0.0f && 0.5 * newton_length_ <= lmax_s_) return Next::done;
    }
    return Next::ask_lookahead;
  }

  // Ask the caller for the step of length lmaxs, which it computes without
  // evaluating it.
  Next ask_lookahead() {
    if (newton_pred_ < 0.0f) return Next::singular_convergence_test;
    at(v_, v_slot::best_gradient_step_product) = gts_;
    // A negative length carries a false-convergence verdict across the recomputation.
    saved_length_ = code_ == ac::false_convergence ? -step_length_ : step_length_;
    at(v_, v_slot::best_predicted_reduction) = pred_;
    restore_ = restore_ == restore::take_back_saved ? restore::nothing : restore::save_step;
    code_ = ac::singular_lookahead;
    return Next::done;
  }

  Next lookahead_computed() {
    step_length_ = std::fabs(saved_length_);
    gts_ = V(v_slot::best_gradient_step_product);
    code_ = saved_length_ <= 0.0f ? ac::false_convergence : saved_code_;
    // The reduction predicted for the step of length lmaxs.
    newton_pred_ = -pred_;
    restore_ = restore::take_back_saved;
    pred_ = V(v_slot::best_predicted_reduction);
    return Next::singular_convergence_test;
  }

  Next singular_convergence_test() {
    if (-newton_pred_ <= double{V(v_slot::rfctol)} * std::fabs(f0_)) {
      code_ = ac::singular_convergence;
    }
    // A fit that ends after a trial without decrease ends at x0: the step saved
    // for the look-ahead is then the rejected trial step, not a better point.
    if (entry_ == ac::singular_lookahead &&
        (code_ == ac::singular_convergence || code_ == ac::false_convergence) && f_ >= f0_) {
      restore_ = restore::x_to_x0;
    }
    return Next::done;
  }

  std::span<std::int32_t> iv_;
  std::span<float> v_;
  std::int32_t& code_;
  std::int32_t& changes_;
  std::int32_t& tried_;
  std::int32_t& restore_;
  std::int32_t& saved_code_;
  std::int32_t& switched_back_;
  float& f_;
  float& f0_;
  float& fbest_;
  float& step_length_;
  float& saved_length_;
  float& gts_;
  float& pred_;
  float& newton_pred_;
  float& actual_;
  float& factor_;
  const float newton_length_;
  const float step_parameter_;
  const float relative_dx_;
  const float lmax_s_;
  // The evaluation number to record as the best point of the iteration.
  std::int32_t nfc_;
  // A base of the radius factor.
  float rfac1_ = 1.0f;
  // False once the best earlier step has been taken back in this call.
  bool goodx_ = true;
  const std::int32_t entry_;
};

}  // namespace

void assess_step(std::span<std::int32_t> iv, const std::int32_t& liv, const std::int32_t& lv,
                 std::span<float> v) {
  (void)liv;
  (void)lv;
  Assessment(iv, v).run();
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
