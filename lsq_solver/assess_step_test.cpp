#include "lsq_solver/assess_step.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "lsq_solver/slots.h"

namespace lsq_solver {
namespace {

using namespace iv_slot;
using namespace v_slot;

// iv and v as the iteration leaves them before an assessment: regression
// defaults with Korvadin's afctol and xctol, a trial point that lowered f from 10
// to 9 against a predicted 1.5 with g'step = -1, and a radius-limited step far
// from convergence.
struct AssessFixture : ::testing::Test {
  std::vector<std::int32_t> iv_store = std::vector<std::int32_t>(82, 0);
  std::vector<float> v_store = std::vector<float>(98, 0.0f);
  std::span<std::int32_t> iv{iv_store};
  std::span<float> v{v_store};

  void SetUp() override {
    const std::array<std::pair<std::int32_t, float>, 19> parameters{{
        {epslon, 0.1f},    {phmnfc, -0.1f},        {phmxfc, 0.1f},        {decfac, 0.5f},
        {incfac, 2.0f},    {rdfcmn, 0.1f},         {rdfcmx, 4.0f},        {tuner1, 0.1f},
        {tuner2, 1.0e-4f}, {tuner3, 0.75f},        {tuner4, 0.5f},        {tuner5, 0.75f},
        {afctol, 1.0e-5f}, {rfctol, 2.422181e-5f}, {xctol, 1.0e-5f},      {xftol, 1.1920929e-5f},
        {lmax0, 1.0f},     {lmaxs, 1.0f},          {sctol, 2.422181e-5f},
    }};
    for (const auto& [slot, value] : parameters) at(v, slot) = value;
    at(iv, assessment_code) = 4;
    at(iv, current_model) = 1;
    at(iv, best_model) = 1;
    at(iv, models_limit) = 2;
    at(iv, function_evaluation_count) = 3;
    at(iv, jacobian_point_number) = 2;
    at(v, f_at_iteration_start) = 10.0f;
    at(v, f) = 9.0f;
    at(v, predicted_reduction) = 1.5f;
    at(v, gradient_step_product) = -1.0f;
    at(v, scaled_step_length) = 0.5f;
    at(v, newton_step_length) = 0.6f;
    at(v, newton_predicted_reduction) = 2.0f;
    at(v, stppar) = 0.3f;
    at(v, reldx) = 0.01f;
  }

  void assess() { assess_step(iv, 82, 98, v); }
  std::int32_t code() { return at(iv, assessment_code); }
};

TEST_F(AssessFixture, EntryCodeOutsideRangeGives13) {
  for (std::int32_t entry : {0, 13, -4}) {
    at(iv, assessment_code) = entry;
    assess();
    EXPECT_EQ(code(), 13) << entry;
  }
}

TEST_F(AssessFixture, FirstStepThatCannotBeEvaluatedShrinksTheRadius) {
  at(iv, too_big) = 1;
  assess();
  EXPECT_EQ(code(), 5);
  EXPECT_EQ(at(v, radius_factor), 0.5f);
  EXPECT_EQ(at(iv, radius_changes), -1);
  EXPECT_EQ(at(iv, models_tried), -1);
  EXPECT_EQ(at(iv, restore_action), 1);
  EXPECT_EQ(at(iv, saved_assessment_code), 4);
}

TEST_F(AssessFixture, RecomputedOversizeStepResumesAtTheSavedCode) {
  at(iv, too_big) = 1;
  assess();
  // The smaller step can be evaluated and gives a good decrease.
  at(iv, too_big) = 0;
  assess();
  EXPECT_EQ(at(iv, models_tried), 1);
  // The radius was cut in this iteration, so it is not grown again.
  EXPECT_EQ(code(), 3);
  EXPECT_EQ(at(v, radius_factor), 1.0f);
  EXPECT_EQ(at(iv, restore_action), 0);
}

TEST_F(AssessFixture, GoodDecreaseOfAFullStepGrowsTheRadius) {
  struct Case {
    float f;
    float expected_factor;
  };
  // actual >= 0.75 |g'step| grows the radius: by rdfcmx when actual >= 0.875
  // |g'step|, else by max(incfac, 0.5 g's / (g's + actual)) = 0.5 / 0.1875.
  const Case cases[] = {{9.0f, 4.0f}, {9.1875f, 2.6666667f}, {9.25f, 2.0f}};
  for (const Case& c : cases) {
    SetUp();
    at(v, f) = c.f;
    at(v, stppar) = 0.0f;
    assess();
    EXPECT_EQ(code(), 4) << c.f;
    EXPECT_FLOAT_EQ(at(v, actual_reduction), 10.0f - c.f);
    EXPECT_FLOAT_EQ(at(v, radius_factor), c.expected_factor) << c.f;
    EXPECT_EQ(at(iv, restore_action), 0);
    EXPECT_EQ(at(iv, jacobian_point_number), 3);
    EXPECT_EQ(at(v, saved_step_length), 0.5f);
  }
}

TEST_F(AssessFixture, RadiusLimitedStepIsRecomputedLonger) {
  at(v, newton_step_length) = 5.0f;
  at(v, newton_predicted_reduction) = 4.0f;
  assess();
  EXPECT_EQ(code(), 5);
  EXPECT_EQ(at(iv, radius_changes), 1);
  EXPECT_EQ(at(v, radius_factor), 4.0f);
  EXPECT_EQ(at(iv, restore_action), 2);
  EXPECT_EQ(at(iv, saved_assessment_code), 5);
  EXPECT_EQ(at(v, best_f), 9.0f);
  EXPECT_EQ(at(v, best_predicted_reduction), 1.5f);
  EXPECT_EQ(at(v, best_gradient_step_product), -1.0f);
}

TEST_F(AssessFixture, DecreaseAcceptedUnchangedWhenBetterThanTheSlope) {
  at(v, f) = 9.5f;  // actual 0.5 < 0.75 |g'step|
  assess();
  EXPECT_EQ(code(), 3);
  EXPECT_EQ(at(v, radius_factor), 1.0f);
}

TEST_F(AssessFixture, NoDecreaseRejectsTheStep) {
  struct Case {
    float f;
    std::int32_t models_limit_value;
    std::int32_t expected_code;
    std::int32_t expected_restore;
  };
  // f equal to f0 is no decrease; a trivial one (below tuner2 * pred) keeps x.
  const Case cases[] = {{10.0f, 2, 1, 1}, {10.0f, 1, 5, 1}, {9.99999f, 2, 1, 2}};
  for (const Case& c : cases) {
    SetUp();
    at(iv, models_limit) = c.models_limit_value;
    at(v, f) = c.f;
    assess();
    EXPECT_EQ(code(), c.expected_code) << c.f;
    EXPECT_EQ(at(iv, restore_action), c.expected_restore) << c.f;
    // e = actual + gts < gts only for a rise of f; here the factor is 0.5.
    EXPECT_EQ(at(v, radius_factor), 0.5f) << c.f;
    if (c.expected_restore == 1) {
      EXPECT_EQ(at(v, best_f), c.f);
      EXPECT_EQ(at(v, f), 10.0f);
    } else {
      EXPECT_EQ(at(iv, jacobian_point_number), 3);
    }
  }
}

TEST_F(AssessFixture, RiseOfFGivesTheInterpolatedFactor) {
  at(v, f) = 10.5f;
  assess();
  // e = -0.5 - 1 < -1: factor max(0.1, 0.5 * -1 / -1.5).
  EXPECT_EQ(code(), 1);
  EXPECT_FLOAT_EQ(at(v, radius_factor), 0.33333334f);
}

TEST_F(AssessFixture, SmallDecreaseConsidersTheOtherModel) {
  at(v, f) = 9.9f;  // actual 0.1 <= tuner1 * 1.5
  assess();
  EXPECT_EQ(code(), 2);
  SetUp();
  at(v, f) = 9.9f;
  at(iv, models_limit) = 1;
  assess();
  EXPECT_EQ(code(), 4);
}

TEST_F(AssessFixture, WorseSecondModelTakesBackTheBestStep) {
  // First model: decrease, recompute with the other model (code 2).
  at(v, f) = 9.9f;
  assess();
  ASSERT_EQ(code(), 2);
  ASSERT_EQ(at(v, best_f), 9.9f);
  // The other model's step is worse: switch back and restore the first step.
  at(iv, current_model) = 2;
  at(v, f) = 9.95f;
  at(v, scaled_step_length) = 0.25f;
  at(v, predicted_reduction) = 3.0f;
  at(v, gradient_step_product) = -7.0f;
  assess();
  EXPECT_EQ(at(iv, current_model), 1);
  EXPECT_EQ(at(iv, model_switched_back), 1);
  EXPECT_EQ(at(v, f), 9.9f);
  EXPECT_EQ(at(v, predicted_reduction), 1.5f);
  EXPECT_EQ(at(v, gradient_step_product), -1.0f);
  EXPECT_EQ(at(v, scaled_step_length), 0.5f);
  // Restored to the saved best step, not to x0.
  EXPECT_EQ(at(iv, restore_action), 3);
  EXPECT_EQ(code(), 4);
}

TEST_F(AssessFixture, ConvergenceTests) {
  struct Case {
    const char* name;
    float f, pred, newton_pred, newton_length, stppar, reldx;
    std::int32_t expected;
  };
  const Case cases[] = {
      {"x-convergence", 9.0f, 1.5f, 2.0f, 0.6f, 0.0f, 1.0e-6f, 7},
      {"relative function", 9.0f, 1.5f, 2.0e-4f, 0.6f, 0.3f, 0.01f, 8},
      {"both", 9.0f, 1.5f, 2.0e-4f, 0.6f, 0.0f, 1.0e-6f, 9},
      {"zero predictions", 10.0f, 0.0f, 0.0f, 0.6f, 0.3f, 0.01f, 8},
      {"absolute function", 9.0e-6f, 9.0f, 2.0f, 0.6f, 0.3f, 0.01f, 10},
      {"no Newton step: no x or relative test", 9.0f, 1.5f, 2.0e-4f, -1.0f, 0.0f, 1.0e-6f, 4},
      {"singular, full step", 9.9999f, 2.0e-4f, 2.0f, 0.6f, 0.0f, 0.01f, 11},
  };
  for (const Case& c : cases) {
    SetUp();
    at(v, f) = c.f;
    at(v, predicted_reduction) = c.pred;
    at(v, newton_predicted_reduction) = c.newton_pred;
    at(v, newton_step_length) = c.newton_length;
    at(v, stppar) = c.stppar;
    at(v, reldx) = c.reldx;
    assess();
    EXPECT_EQ(code(), c.expected) << c.name;
  }
}

TEST_F(AssessFixture, AbsoluteFunctionConvergenceOnARejectedStep) {
  at(v, f_at_iteration_start) = 5.0e-6f;
  at(v, f) = 6.0e-6f;
  assess();
  EXPECT_EQ(at(iv, restore_action), 1);
  EXPECT_EQ(at(v, f), 5.0e-6f);
  EXPECT_EQ(code(), 10);
}

TEST_F(AssessFixture, DecreaseBeyondTwiceThePredictionSkipsLaterTests) {
  // A full tiny step would give x-convergence, but f fell by 5 against 1.5.
  at(v, f) = 5.0f;
  at(v, stppar) = 0.0f;
  at(v, reldx) = 1.0e-6f;
  at(v, newton_predicted_reduction) = 2.0e-4f;
  assess();
  EXPECT_EQ(code(), 4);
  // Absolute function convergence still comes first.
  SetUp();
  at(v, f) = 0.0f;
  assess();
  EXPECT_EQ(code(), 10);
}

TEST_F(AssessFixture, FalseConvergenceAfterAPoorStep) {
  at(v, f) = 9.9f;
  at(v, reldx) = 1.0e-5f;
  assess();
  EXPECT_EQ(code(), 12);
  // A good decrease never passes the false-convergence test.
  SetUp();
  at(v, reldx) = 1.0e-5f;
  assess();
  EXPECT_EQ(code(), 4);
}

TEST_F(AssessFixture, SingularConvergenceLookAhead) {
  // A restricted step predicting little: ask for the step of radius lmaxs.
  at(v, f) = 9.99999f;
  at(v, predicted_reduction) = 1.0e-4f;
  at(v, scaled_step_length) = 0.5f;
  at(v, newton_step_length) = 3.0f;
  assess();
  ASSERT_EQ(code(), 6);
  EXPECT_EQ(at(iv, restore_action), 2);
  EXPECT_EQ(at(v, saved_step_length), 0.5f);
  EXPECT_EQ(at(v, best_predicted_reduction), 1.0e-4f);
  const std::int32_t saved = at(iv, saved_assessment_code);

  // The step of length lmaxs predicts 1e-4 as well: below rfctol * 10.
  at(v, predicted_reduction) = 1.0e-4f;
  at(v, scaled_step_length) = 1.0f;
  assess();
  EXPECT_EQ(code(), 11);
  EXPECT_EQ(at(v, newton_predicted_reduction), -1.0e-4f);
  EXPECT_EQ(at(v, scaled_step_length), 0.5f);
  EXPECT_EQ(at(iv, restore_action), 3);
  EXPECT_EQ(at(iv, saved_assessment_code), saved);

  // When the step of length lmaxs predicts much more, the saved code stands.
  SetUp();
  at(v, f) = 9.99999f;
  at(v, predicted_reduction) = 1.0e-4f;
  at(v, newton_step_length) = 3.0f;
  assess();
  ASSERT_EQ(code(), 6);
  at(v, predicted_reduction) = 1.0f;
  assess();
  EXPECT_EQ(code(), saved);
}

TEST_F(AssessFixture, LookAheadWithNegativeNewtonPredictionDecidesAtOnce) {
  at(v, f) = 9.99999f;
  at(v, predicted_reduction) = 1.0e-4f;
  at(v, newton_step_length) = 3.0f;
  at(v, newton_predicted_reduction) = -1.0e-4f;
  assess();
  // The singular-convergence test: 1e-4 <= rfctol * 10.
  EXPECT_EQ(code(), 11);
  SetUp();
  at(v, f) = 9.99999f;
  at(v, predicted_reduction) = 1.0e-4f;
  at(v, newton_step_length) = 3.0f;
  at(v, newton_predicted_reduction) = -1.0f;
  assess();
  EXPECT_NE(code(), 6);
  EXPECT_NE(code(), 11);
}

TEST_F(AssessFixture, FalseConvergenceSurvivesTheLookAhead) {
  at(v, f) = 10.0f;
  at(v, predicted_reduction) = 1.0e-4f;
  at(v, newton_step_length) = 3.0f;
  at(v, reldx) = 1.0e-6f;
  assess();
  ASSERT_EQ(code(), 6);
  EXPECT_LT(at(v, saved_step_length), 0.0f);
  at(v, predicted_reduction) = 1.0f;
  assess();
  EXPECT_EQ(code(), 12);
  EXPECT_GT(at(v, scaled_step_length), 0.0f);
  // The trial gave no decrease: the fit ends at x0, not at the step saved for the
  // look-ahead, which is the rejected trial step.
  EXPECT_EQ(at(iv, restore_action), 1);
  EXPECT_EQ(at(v, f), at(v, f_at_iteration_start));
}

TEST_F(AssessFixture, SingularConvergenceAfterNoDecreaseEndsAtX0) {
  at(v, f) = 10.5f;
  at(v, predicted_reduction) = 1.0e-4f;
  at(v, newton_step_length) = 3.0f;
  assess();
  ASSERT_EQ(code(), 6);
  at(v, predicted_reduction) = 1.0e-4f;
  assess();
  EXPECT_EQ(code(), 11);
  EXPECT_EQ(at(iv, restore_action), 1);
}

TEST(RelativeStepSize, Cases) {
  struct Case {
    std::array<float, 3> d, x, x0;
    float expected;
  };
  const Case cases[] = {
      {{1, 1, 1}, {0, 0, 0}, {0, 0, 0}, 0.0f},
      {{1, 1, 1}, {1, 2, 3}, {1, 2, 3}, 0.0f},
      // a = max(0.5 * 2, 1 * 1) = 1, b = max((1 + 1.5) * 2, (2 + 3) * 1, 0) = 5.
      {{2, 1, 1}, {1.5f, 3, 0}, {1, 2, 0}, 0.2f},
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(relative_step_size(3, c.d, c.x, c.x0), c.expected);
  }
}

}  // namespace
}  // namespace lsq_solver
