#pragma once

#include "os/clock.h"
#include "ui/shell/startup_sequence.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class QShowEvent;
class QWindow;
class QStackedLayout;

namespace tolva {

class SplashScreenView;
class ThemeManager;

// The main window's content: the root view, made a part a frame behind the
// splash once the first frame is drawn and shown when the sequence has loaded
// the app, under the splash, which fades out when the sequence dismisses it. It
// tells the sequence when it is shown and when its window's first frame is on
// screen.
class MainWindowContent : public QWidget {
    Q_OBJECT

public:
    using RootViewFactory = std::function<QWidget*(QWidget* parent)>;

    MainWindowContent(StartupSequence& sequence, RootViewFactory makeRootView, ThemeManager& theme,
                      Clock& clock, QWidget* parent = nullptr);

    // Null until the app has loaded.
    QWidget* rootView() const { return rootView_; }
    // Null once the splash has faded out.
    QWidget* splash() const;

Q_SIGNALS:
    // Once, on the turn of the event loop after the window's first frame was
    // drawn: work started from here does not hold that frame back.
    void firstFrameDrawn();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fadeOutSplash(StartupSequence::Fade fade);
    // Once nothing of it shows: the root view becomes the current layer.
    void removeSplash();
    void createRootView();
    // The root view, made a part at a time while the splash plays.
    void prepareRootView();
    void prepareNextPart();

    StartupSequence& sequence_;
    RootViewFactory makeRootView_;
    QStackedLayout* stack_;
    QPointer<SplashScreenView> splash_;
    QWidget* rootView_ = nullptr;
    // Made behind the splash and not shown until the app has loaded.
    QPointer<QWidget> prepared_;
    // Its next part waits for the splash's next frame.
    bool partAwaitsFrame_ = false;
    // The window whose first exposure is awaited, while it is.
    QPointer<QWindow> awaitedWindow_;
    bool drawnOnce_ = false;
};

} // namespace tolva
