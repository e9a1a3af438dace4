#include "onboarding_fixture.h"
#include "support/label_fit.h"
#include "ui/onboarding/clone_output_view.h"
#include "ui/onboarding/clone_repository_sheet.h"
#include "ui/onboarding/new_project_sheet.h"
#include "ui/onboarding/step_slide_transition.h"
#include "ui/onboarding/welcome_window.h"

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QVariantAnimation>
#include <gtest/gtest.h>

namespace tolva {
namespace {

// Pictures of every step, the welcome window and its sheets, for a person to look at.
TEST(OnboardingScreenshots, EveryStepTheWelcomeWindowAndItsSheets) {
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    ASSERT_TRUE(QDir().mkpath(folder));
    const auto save = [&folder](QWidget& widget, const QString& name) {
        QCoreApplication::processEvents();
        const QImage image = widget.grab().toImage();
        EXPECT_FALSE(image.isNull()) << name.toStdString();
        EXPECT_TRUE(image.save(folder + QStringLiteral("/onboarding_") + name + QStringLiteral(".png")));
    };
    test::OnboardingFixture f;
    f.h.defaults.set(OnboardingView::kPrivacyConsentKey, true);
    OnboardingView& wizard = f.launch();
    wizard.state().keyEntryDeferred = true;
    for (const OnboardingStep step : kOnboardingSteps) {
        if (step == OnboardingStep::appearance) {
            for (const AppTheme theme : {AppTheme::dark, AppTheme::light}) {
                f.theme.setTheme(theme);
                save(*f.root, QStringLiteral("step%1_%2").arg(rawValue(step)).arg(rawValue(theme)));
            }
        } else {
            save(*f.root, QStringLiteral("step%1").arg(rawValue(step)));
        }
        if (next(step)) {
            wizard.goNext();
            // The picture is of the step, not of the slide towards it.
            if (StepSlideTransition* slide = wizard.transition()) {
                slide->animation().setCurrentTime(StepSlideTransition::kDurationMs);
            }
        }
    }

    f.h.projects.noteProjectOpened(f.h.home.path());
    WelcomeWindowView welcome(WelcomeWindowDependencies{.viewModel = *f.h.viewModel,
                                                        .themeManager = f.theme,
                                                        .defaults = f.h.defaults,
                                                        .projectStore = f.h.projects,
                                                        .clock = f.h.clock,
                                                        .chooseFolder = nullptr});
    welcome.show();
    save(welcome, QStringLiteral("welcome"));
    const QStringList clipped = test::clippedLabels(welcome);
    EXPECT_TRUE(clipped.isEmpty()) << clipped.join(u'\n').toStdString();
    welcome.showCloneSheet();
    save(*welcome.cloneSheet(), QStringLiteral("clone_sheet"));
    // git's progress as it shows: the line rewritten in place, a long line wrapped.
    CloneOutputView& output = *welcome.cloneSheet()->outputView();
    output.show();
    output.append(QStringLiteral("Cloning into 'repo'...\nremote: Enumerating objects: 1200, done.\n"
                                 "Receiving objects:  12% (144/1200)\rReceiving objects:  57% (684/1200)"));
    output.showPendingText();
    save(*welcome.cloneSheet(), QStringLiteral("clone_sheet_progress"));
    output.setFailed(true);
    output.replace(
        QStringLiteral("fatal: repository 'https://example.com/owner/missing-repository.git/' not found\n"));
    save(*welcome.cloneSheet(), QStringLiteral("clone_sheet_failed"));
    welcome.cloneSheet()->reject();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    welcome.showNewProjectSheet();
    save(*welcome.newProjectSheet(), QStringLiteral("new_project_sheet"));
}

// The wizard walked by clicks at the default window size and at the smallest:
// every step keeps the navigation row clear, so a click on Next reaches it.
TEST(OnboardingScreenshots, EveryStepFitsAboveTheNavigationAtTheDefaultAndTheSmallestSize) {
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const QSize size : {QSize(1100, 700), QSize(800, 550)}) {
        SCOPED_TRACE(size.width());
        test::OnboardingFixture f;
        f.h.defaults.set(OnboardingView::kPrivacyConsentKey, true);
        OnboardingView& wizard = f.launch();
        wizard.state().keyEntryDeferred = true;
        f.root->resize(size);
        for (const OnboardingStep step : kOnboardingSteps) {
            SCOPED_TRACE(rawValue(step));
            wizard.refreshNavigation();
            QCoreApplication::processEvents();
            if (StepSlideTransition* slide = wizard.transition()) {
                slide->animation().setCurrentTime(StepSlideTransition::kDurationMs);
            }
            QCoreApplication::processEvents();
            EXPECT_TRUE(wizard.grab().toImage().save(folder + QStringLiteral("/onboarding_%1x%2_step%3.png")
                                                                  .arg(size.width())
                                                                  .arg(size.height())
                                                                  .arg(rawValue(step))));
            const QRect area(wizard.stepArea()->mapTo(&wizard, QPoint(0, 0)), wizard.stepArea()->size());
            const QRect next(wizard.nextButton()->mapTo(&wizard, QPoint(0, 0)), wizard.nextButton()->size());
            EXPECT_FALSE(area.intersects(next));
            EXPECT_GE(wizard.nextButton()->height(), wizard.nextButton()->sizeHint().height());
            const QStringList clipped = test::clippedLabels(wizard);
            EXPECT_TRUE(clipped.isEmpty()) << clipped.join(u'\n').toStdString();
            // What a click at the button's middle reaches is the button itself.
            QWidget* hit = wizard.childAt(next.center());
            EXPECT_TRUE(hit == wizard.nextButton() || wizard.nextButton()->isAncestorOf(hit));
            if (!next.isEmpty() && wizard.nextButton()->isEnabled() && ::tolva::next(step)) {
                const QPointer<QWidget> shown = wizard.stepView();
                QTest::mouseClick(wizard.nextButton(), Qt::LeftButton);
                EXPECT_NE(wizard.stepView(), shown.data()) << "Next took no click";
            }
        }
    }
}

} // namespace
} // namespace tolva
