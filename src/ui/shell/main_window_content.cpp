#include "ui/shell/main_window_content.h"

#include "os/tolva_logger.h"
#include "ui/kit/motion_preference.h"
#include "ui/onboarding/splash_screen_view.h"
#include "ui/shell/gradual_view.h"

#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QShowEvent>
#include <QStackedLayout>
#include <QTimer>
#include <QWindow>
#include <utility>

namespace tolva {

MainWindowContent::MainWindowContent(StartupSequence& sequence, RootViewFactory makeRootView,
                                     ThemeManager& theme, Clock& clock, QWidget* parent)
    : QWidget(parent), sequence_(sequence), makeRootView_(std::move(makeRootView)),
      stack_(new QStackedLayout(this)),
      splash_(new SplashScreenView(
          theme, clock, [] { return MotionPreference::shared().reduceMotion(); }, this)) {
    // Both layers show at once; the current one lies on top.
    stack_->setStackingMode(QStackedLayout::StackAll);
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->addWidget(splash_);
    splash_->installEventFilter(this);
    connect(splash_, &SplashScreenView::finished, &sequence_, &StartupSequence::splashFinished);
    connect(&sequence_, &StartupSequence::splashDismissed, this, &MainWindowContent::fadeOutSplash);
    connect(&sequence_, &StartupSequence::appLoadedChanged, this, [this](bool loaded) {
        if (loaded) {
            createRootView();
        }
    });
    connect(this, &MainWindowContent::firstFrameDrawn, &sequence_, &StartupSequence::contentDrawn);
    // After the sequence's own work on that frame, on a turn of its own.
    connect(this, &MainWindowContent::firstFrameDrawn, this,
            [this] { QTimer::singleShot(0, this, &MainWindowContent::prepareRootView); });
    // The start-up script (tests/app/conversation_scale_check.sh) times the
    // splash's first frame by this line.
    connect(this, &MainWindowContent::firstFrameDrawn, this,
            [] { qCInfo(TolvaLogger::general) << "First window frame drawn"; });
}

QWidget* MainWindowContent::splash() const {
    return splash_;
}

void MainWindowContent::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The native window exists by now; it is mapped, exposed and drawn after this returns.
    if (QWindow* handle = window()->windowHandle(); handle && !awaitedWindow_ && !drawnOnce_) {
        awaitedWindow_ = handle;
        handle->installEventFilter(this);
    }
    sequence_.contentShown();
}

bool MainWindowContent::eventFilter(QObject* watched, QEvent* event) {
    if (watched == splash_ && event->type() == QEvent::Paint && std::exchange(partAwaitsFrame_, false)) {
        QTimer::singleShot(0, this, &MainWindowContent::prepareNextPart);
    }
    if (watched == awaitedWindow_ && event->type() == QEvent::Expose && awaitedWindow_->isExposed()) {
        awaitedWindow_->removeEventFilter(this);
        awaitedWindow_ = nullptr;
        drawnOnce_ = true;
        // The exposure is handled by drawing the frame, after this filter.
        QTimer::singleShot(0, this, &MainWindowContent::firstFrameDrawn);
    }
    return QWidget::eventFilter(watched, event);
}

void MainWindowContent::prepareRootView() {
    if (rootView_ || prepared_ || !sequence_.showSplash()) {
        return;
    }
    // Never shown by itself: it is in no layout until the app has loaded.
    prepared_ = makeRootView_(this);
    if (auto* gradual = dynamic_cast<GradualView*>(prepared_.data())) {
        // On a turn of its own: what made it ready may have taken a while.
        gradual->whenReady(this,
                           [this] { QTimer::singleShot(0, this, &MainWindowContent::prepareNextPart); });
    }
}

void MainWindowContent::prepareNextPart() {
    auto* gradual = dynamic_cast<GradualView*>(prepared_.data());
    if (rootView_ || !gradual) {
        return;
    }
    const bool more = gradual->makeNextPart();
    if (!more) {
        return;
    }
    // One part a frame of the splash, which is drawn between.
    if (splash_) {
        partAwaitsFrame_ = true;
    } else {
        QTimer::singleShot(0, this, &MainWindowContent::prepareNextPart);
    }
}

void MainWindowContent::createRootView() {
    if (rootView_) {
        return;
    }
    rootView_ = prepared_ ? prepared_.data() : makeRootView_(this);
    prepared_ = nullptr;
    if (auto* gradual = dynamic_cast<GradualView*>(rootView_)) {
        gradual->makeRemainingParts();
    }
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
    // Fading what is already clear would show nothing new, yet each of its frames
    // would draw the whole root view beneath it again, just as that view first
    // shows. It goes on a later turn, so the root view is put in as it is beneath
    // a fading splash, and shown on a turn of its own.
    if (splash_->isClear()) {
        splash_->hide();
        QTimer::singleShot(0, this, &MainWindowContent::removeSplash);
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
    connect(fadeOut, &QPropertyAnimation::finished, this, &MainWindowContent::removeSplash);
    fadeOut->start(QAbstractAnimation::DeleteWhenStopped);
}

void MainWindowContent::removeSplash() {
    if (!splash_) {
        return;
    }
    if (rootView_) {
        stack_->setCurrentWidget(rootView_);
    }
    splash_->deleteLater();
}

} // namespace tolva

#include "moc_main_window_content.cpp"
