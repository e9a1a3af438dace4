/*
 * Checks how the wizard swaps steps: the new step is in place at once, while a slide drawn over it
 * runs and then removes itself. The fixture builds a wizard with or without motion, and the tests
 * move the slide's animation time by hand instead of waiting for frames.
 */
#include "onboarding_fixture.h"
#include "ui/onboarding/step_slide_transition.h"

#include <QGraphicsEffect>
#include <QVariantAnimation>
#include <gtest/gtest.h>

namespace tolva {
namespace {

class StepSlideTransitionTest : public testing::Test {
protected:
    // Reuses the harness's view model if one is already running. The view holds references into
    // the fixture, so a test must let go of it before the fixture is torn down; a local variable
    // does.
    std::unique_ptr<OnboardingView> wizard(bool reduceMotion) {
        ChatViewModel& viewModel = f.h.viewModel ? *f.h.viewModel : f.h.start();
        f.localModels = std::make_unique<MultiProviderAIService>(*f.h.registry, f.h.defaults);
        auto view = std::make_unique<OnboardingView>(OnboardingDependencies{.viewModel = viewModel,
                                                                            .themeManager = f.theme,
                                                                            .defaults = f.h.defaults,
                                                                            .registry = *f.h.registry,
                                                                            .localModels = *f.localModels,
                                                                            .reduceMotion = reduceMotion});
        view->resize(900, 760);
        view->show();
        view->state().keyEntryDeferred = true;
        // With the consent stored, a test can go on from the welcome step without clicking its
        // box.
        f.h.defaults.set(OnboardingView::kPrivacyConsentKey, true);
        return view;
    }
    // A Qt animation stops as soon as its time is set to its full duration, so the end is handled
    // inside this call.
    static void finish(StepSlideTransition& slide) {
        slide.animation().setCurrentTime(StepSlideTransition::kDurationMs);
    }

    test::OnboardingFixture f;
};

TEST_F(StepSlideTransitionTest, TheNewStepIsThereAtOnceAndFullyShownWhenTheSlideEnds) {
    auto view = wizard(false);
    // A QPointer turns null when its object is destroyed, so the later null check proves deletion
    // and not mere hiding.
    QPointer<QWidget> welcome = view->stepView();
    view->goNext();
    QPointer<StepSlideTransition> slide = view->transition();
    ASSERT_NE(slide, nullptr);
    EXPECT_EQ(welcome, nullptr) << "the old step goes at once; only its picture slides";
    QWidget* provider = view->stepView();
    EXPECT_NE(provider->graphicsEffect(), nullptr) << "drawn by the slide until it ends";
    EXPECT_TRUE(slide->testAttribute(Qt::WA_TransparentForMouseEvents));

    finish(*slide);
    EXPECT_EQ(provider->graphicsEffect(), nullptr);
    EXPECT_TRUE(slide == nullptr || slide->isHidden());
    // Deferred deletes wait for an event loop, and none runs here, so they are delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(view->transition(), nullptr);
}

TEST_F(StepSlideTransitionTest, AChangeDuringASlideEndsItAndLeavesNoStepTransparent) {
    auto view = wizard(false);
    view->goNext();
    QPointer<StepSlideTransition> first = view->transition();
    // Halfway through, the first slide is still running when the step changes back.
    first->animation().setCurrentTime(StepSlideTransition::kDurationMs / 2);
    view->goBack();
    // No events have been delivered since goBack, so the interrupted slide must be destroyed
    // within that call.
    EXPECT_EQ(first, nullptr);
    ASSERT_NE(view->transition(), nullptr);
    finish(*view->transition());
    EXPECT_EQ(view->stepView()->graphicsEffect(), nullptr);
    EXPECT_EQ(view->state().currentStep, OnboardingStep::welcome);
}

TEST_F(StepSlideTransitionTest, ReducedMotionChangesStepsWithoutASlide) {
    auto view = wizard(true);
    view->goNext();
    EXPECT_EQ(view->transition(), nullptr);
    EXPECT_EQ(view->stepView()->graphicsEffect(), nullptr);
    view->goBack();
    EXPECT_EQ(view->transition(), nullptr);
}

} // namespace
} // namespace tolva
