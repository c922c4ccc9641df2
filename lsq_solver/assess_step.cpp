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
        newton_length_(at(v, v_slot::newton_step_length)),
        step_parameter_(at(v, v_slot::stppar)),
        relative_dx_(at(v, v_slot::reldx)),
        lmax_s_(at(v, v_slot::lmaxs)),
        nfc_(at(iv, iv_slot::function_evaluation_count)),
        entry_(code()) {}

  void run() {
    switched_back() = 0;
    restore_action() = restore::nothing;
    if (entry_ < ac::smaller_step_or_other_model || entry_ > ac::false_convergence) {
      code() = ac::invalid_entry;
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
  // The slots the assessment reads and writes.
  std::int32_t& code() { return at(iv_, iv_slot::assessment_code); }
  std::int32_t& changes() { return at(iv_, iv_slot::radius_changes); }
  std::int32_t& tried() { return at(iv_, iv_slot::models_tried); }
  std::int32_t& restore_action() { return at(iv_, iv_slot::restore_action); }
  std::int32_t& saved_code() { return at(iv_, iv_slot::saved_assessment_code); }
  std::int32_t& switched_back() { return at(iv_, iv_slot::model_switched_back); }
  float& f() { return at(v_, v_slot::f); }
  float& f0() { return at(v_, v_slot::f_at_iteration_start); }
  float& fbest() { return at(v_, v_slot::best_f); }
  float& step_length() { return at(v_, v_slot::scaled_step_length); }
  float& saved_length() { return at(v_, v_slot::saved_step_length); }
  float& gts() { return at(v_, v_slot::gradient_step_product); }
  float& pred() { return at(v_, v_slot::predicted_reduction); }
  float& newton_pred() { return at(v_, v_slot::newton_predicted_reduction); }
  float& actual() { return at(v_, v_slot::actual_reduction); }
  float& factor() { return at(v_, v_slot::radius_factor); }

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
        ++tried();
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
        factor() = 1.0f;
        code() = ac::accept_by_gradient_tests;
        return Next::record_code;
      case Next::record_code:
        saved_code() = code();
        return Next::convergence_tests;
      case Next::restart_after_convergence:
        code() = saved_code();
        if (saved_length() < 0.0f) code() = ac::false_convergence;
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
    changes() = 0;
    tried() = 1;
    fbest() = f0();
    if (I(iv_slot::too_big) == 0) return Next::decrease_test;
    tried() = -1;
    saved_code() = entry_;
    return Next::step_too_big;
  }

  // After a return of 1: a new model is being tried, or the old one was kept with a
  // smaller radius, after which no more models are tried this iteration.
  Next same_model_smaller_step() {
    if (I(iv_slot::best_model) != I(iv_slot::current_model)) return Next::new_model;
    changes() = -1;
    tried() = I(iv_slot::models_limit);
    return Next::decrease_test;
  }

  // A step recomputed after a verdict; models_tried is negative while a step too big
  // to evaluate is being recomputed, and the saved code then says where to resume.
  Next recomputed_step() {
    if (tried() > 0) return Next::oversize_check;
    if (I(iv_slot::too_big) != 0) return Next::step_too_big;
    tried() = -tried();
    switch (saved_code()) {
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
    if (changes() > 0) return Next::take_back_best;
    tried() = -tried();
    saved_code() = entry_;
    return Next::step_too_big;
  }

  Next step_too_big() {
    factor() = V(v_slot::decfac);
    changes() = changes() - 1;
    code() = ac::recompute_step;
    restore_action() = restore::x_to_x0;
    return Next::done;
  }

  // A step no better than the best one of the iteration loses to it, and its model
  // gives way to the best one's.
  Next loser_test() {
    if (f() < fbest()) return Next::decrease_test;
    if (I(iv_slot::current_model) != I(iv_slot::best_model)) {
      I(iv_slot::current_model) = I(iv_slot::best_model);
      switched_back() = 1;
    }
    return Next::take_back_best;
  }

  Next take_back_best() {
    if (fbest() >= f0()) return Next::decrease_test;
    f() = fbest();
    pred() = V(v_slot::best_predicted_reduction);
    restore_action() = restore::x_to_x0;
    gts() = V(v_slot::best_gradient_step_product);
    if (switched_back() == 0) rfac1_ = static_cast<float>(double{step_length()} / saved_length());
    step_length() = saved_length();
    goodx_ = false;
    nfc_ = I(iv_slot::jacobian_point_number);
    return Next::decrease_test;
  }

  // Is the fall of f worth keeping: more than tuner2 of the predicted reduction?
  Next decrease_test() {
    actual() = static_cast<float>(double{f0()} - f());
    if (actual() > double{V(v_slot::tuner2)} * pred() || changes() > 0) {
      return Next::nontrivial_decrease;
    }
    // No decrease, or a trivial one.
    if (f() < f0()) {
      I(iv_slot::jacobian_point_number) = nfc_;
    } else {
      fbest() = f();
      restore_action() = restore::x_to_x0;
      I(iv_slot::best_model) = I(iv_slot::current_model);
      f() = f0();
    }
    code() = ac::smaller_step_or_other_model;
    if (tried() >= I(iv_slot::models_limit)) {
      code() = ac::recompute_step;
      changes() = changes() - 1;
    }
    return Next::decrease_factor;
  }

  Next nontrivial_decrease() {
    rfac1_ = 1.0f;
    I(iv_slot::jacobian_point_number) = nfc_;
    saved_length() = step_length();
    if (actual() > double{V(v_slot::tuner1)} * pred()) return Next::good_decrease;
    // Much less decrease than predicted: accept with a smaller radius, or consider the
    // other model.
    code() = tried() >= I(iv_slot::models_limit) ? ac::accept : ac::accept_or_other_model;
    return Next::decrease_factor;
  }

  // The radius factor from the quadratic interpolation of f along the step, bounded
  // below by rdfcmn.
  Next decrease_factor() {
    saved_code() = code();
    const float e = static_cast<float>(double{actual()} + gts());
    factor() = static_cast<float>(0.5 * rfac1_);
    if (e < gts()) {
      factor() = static_cast<float>(rfac1_ * std::max<double>(V(v_slot::rdfcmn), 0.5 * gts() / e));
    }
    return Next::false_convergence_test;
  }

  // A step that fell short, yet no longer than xftol relative to x: false convergence.
  Next false_convergence_test() {
    if (relative_dx_ <= V(v_slot::xftol)) {
      code() = ac::false_convergence;
      return Next::convergence_tests;
    }
    code() = saved_code();
    return f() < f0() ? Next::save_good_step : Next::record_code;
  }

  // A good decrease: unless f fell against the slope or the radius has shrunk, try a
  // longer step; a step held back by the radius is recomputed at once.
  Next good_decrease() {
    if (actual() < -double{V(v_slot::tuner3)} * gts() || changes() < 0 ||
        restore_action() == restore::x_to_x0) {
      return Next::accept_radius_unchanged;
    }
    factor() = V(v_slot::rdfcmx);
    if (actual() < (0.5 / factor() - 1.0) * gts()) {
      factor() = static_cast<float>(
          std::max<double>(V(v_slot::incfac), 0.5 * gts() / (double{gts()} + actual())));
    }
    code() = ac::accept;
    if (step_parameter_ == 0.0f) return Next::record_code;
    if (newton_length_ >= 0.0f &&
        (newton_length_ < 2.0 * step_length() || newton_pred() < double{1.2f} * actual())) {
      return Next::record_code;
    }
    // The step was held back by the radius and more can be gained.
    code() = ac::recompute_step;
    changes() = changes() + 1;
    return Next::save_good_step;
  }

  Next save_good_step() {
    fbest() = f();
    I(iv_slot::best_model) = I(iv_slot::current_model);
    if (restore_action() != restore::x_to_x0) restore_action() = restore::save_step;
    saved_length() = step_length();
    I(iv_slot::jacobian_point_number) = nfc_;
    at(v_, v_slot::best_predicted_reduction) = pred();
    at(v_, v_slot::best_gradient_step_product) = gts();
    return Next::record_code;
  }

  // The convergence tests, each later verdict overriding an earlier one, then the
  // look-ahead for singular convergence.
  Next convergence_tests() {
    // x must go back to the saved best step, not to x0.
    if (restore_action() == restore::x_to_x0 && fbest() < f0())
      restore_action() = restore::take_back_saved;
    if (std::fabs(f()) < V(v_slot::afctol)) code() = ac::absolute_function_convergence;
    if (0.5 * actual() > pred()) return Next::done;
    const float emax = static_cast<float>(double{V(v_slot::rfctol)} * std::fabs(f0()));
    const float emaxs = static_cast<float>(double{V(v_slot::sctol)} * std::fabs(f0()));
    if (pred() <= emaxs && (step_length() > lmax_s_ || step_parameter_ == 0.0f)) {
      code() = ac::singular_convergence;
    }
    if (newton_length_ >= 0.0f) {
      // 1: the x test, 2: the relative function test, 3: both.
      std::int32_t i = 0;
      if ((newton_pred() > 0.0f && newton_pred() <= emax) ||
          (newton_pred() == 0.0f && pred() == 0.0f)) {
        i = 2;
      }
      if (step_parameter_ == 0.0f && relative_dx_ <= V(v_slot::xctol) && goodx_) i = i + 1;
      if (i > 0) code() = i + 6;
    }
    // Would a step of length lmaxs predict a reduction below sctol of f?
    if (code() > ac::recompute_step && code() != ac::false_convergence) return Next::done;
    if (step_parameter_ == 0.0f) return Next::done;
    if (step_length() > lmax_s_) {
      if (0.5 * step_length() <= lmax_s_) return Next::done;
      const float t = static_cast<float>(double{lmax_s_} / step_length());
      if (!(t * (2.0 - t) * pred() < emaxs)) return Next::done;
    } else {
      if (!(pred() < emaxs)) return Next::done;
      if (newton_length_ > 0.0f && 0.5 * newton_length_ <= lmax_s_) return Next::done;
    }
    return Next::ask_lookahead;
  }

  // Ask the caller for the step of length lmaxs, which it computes without
  // evaluating it.
  Next ask_lookahead() {
    if (newton_pred() < 0.0f) return Next::singular_convergence_test;
    at(v_, v_slot::best_gradient_step_product) = gts();
    // A negative length carries a false-convergence verdict across the recomputation.
    saved_length() = code() == ac::false_convergence ? -step_length() : step_length();
    at(v_, v_slot::best_predicted_reduction) = pred();
    restore_action() =
        restore_action() == restore::take_back_saved ? restore::nothing : restore::save_step;
    code() = ac::singular_lookahead;
    return Next::done;
  }

  Next lookahead_computed() {
    step_length() = std::fabs(saved_length());
    gts() = V(v_slot::best_gradient_step_product);
    code() = saved_length() <= 0.0f ? ac::false_convergence : saved_code();
    // The reduction predicted for the step of length lmaxs.
    newton_pred() = -pred();
    restore_action() = restore::take_back_saved;
    pred() = V(v_slot::best_predicted_reduction);
    return Next::singular_convergence_test;
  }

  Next singular_convergence_test() {
    if (-newton_pred() <= double{V(v_slot::rfctol)} * std::fabs(f0())) {
      code() = ac::singular_convergence;
    }
    // A fit that ends after a trial without decrease ends at x0: the step saved
    // for the look-ahead is then the rejected trial step, not a better point.
    if (entry_ == ac::singular_lookahead &&
        (code() == ac::singular_convergence || code() == ac::false_convergence) && f() >= f0()) {
      restore_action() = restore::x_to_x0;
    }
    return Next::done;
  }

  std::span<std::int32_t> iv_;
  std::span<float> v_;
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
