#include "ui/shell/main_window_content.h"

#include "ui/kit/motion_preference.h"
#include "ui/onboarding/splash_screen_view.h"

#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QShowEvent>
#include <QStackedLayout>

namespace tolva {

MainWindowContent::MainWindowContent(StartupSequence& sequence, RootViewFactory makeRootView,
                                     ThemeManager& theme, Clock& clock, QWidget* parent)
    : QWidget(parent), sequence_(sequence), makeRootView_(std::move(makeRootView)),
      stack_(new QStackedLayout(this)),
      splash_(new SplashScreenView(theme, clock, MotionPreference::shared().reduceMotion(), this)) {
    // Both layers show at once; the current one lies on top.
    stack_->setStackingMode(QStackedLayout::StackAll);
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->addWidget(splash_);
    connect(splash_, &SplashScreenView::finished, &sequence_, &StartupSequence::splashFinished);
    connect(&sequence_, &StartupSequence::splashDismissed, this, &MainWindowContent::fadeOutSplash);
    connect(&sequence_, &StartupSequence::appLoadedChanged, this, [this](bool loaded) {
        if (loaded) {
            createRootView();
        }
    });
}

QWidget* MainWindowContent::splash() const {
    return splash_;
}

void MainWindowContent::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    sequence_.contentShown();
}

void MainWindowContent::createRootView() {
    if (rootView_) {
        return;
    }
    rootView_ = makeRootView_(this);
    stack_->addWidget(rootView_);
    if (splash_) {
        stack_->setCurrentWidget(splash_);
        splash_->raise();
    } else {
        stack_->setCurrentWidget(rootView_);
    }
}

void MainWindowContent::fadeOutSplash(StartupSequence::Fade fade) {
    if (!splash_) {
        return;
    }
    // The splash no longer takes clicks meant for the root view beneath it.
    splash_->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* effect = new QGraphicsOpacityEffect(splash_);
    splash_->setGraphicsEffect(effect);
    auto* fadeOut = new QPropertyAnimation(effect, "opacity", splash_);
    fadeOut->setDuration(static_cast<int>(fade.duration.count()));
    fadeOut->setStartValue(1.0);
    fadeOut->setEndValue(0.0);
    fadeOut->setEasingCurve(fade.curve);
    connect(fadeOut, &QPropertyAnimation::finished, this, [this] {
        if (rootView_) {
            stack_->setCurrentWidget(rootView_);
        }
        splash_->deleteLater();
    });
    fadeOut->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace tolva
