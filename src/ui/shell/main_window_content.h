#pragma once

#include "os/clock.h"
#include "ui/shell/startup_sequence.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class QShowEvent;
class QStackedLayout;

namespace tolva {

class SplashScreenView;
class ThemeManager;

// The main window's content: the root view, made once the sequence has loaded
// the app, under the splash, which fades out when the sequence dismisses it.
class MainWindowContent : public QWidget {
    Q_OBJECT

public:
    using RootViewFactory = std::function<QWidget*(QWidget* parent)>;

    MainWindowContent(StartupSequence& sequence, RootViewFactory makeRootView, ThemeManager& theme, Clock& clock,
                      QWidget* parent = nullptr);

    // Null until the app has loaded.
    QWidget* rootView() const { return rootView_; }
    // Null once the splash has faded out.
    QWidget* splash() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void fadeOutSplash(StartupSequence::Fade fade);
    void createRootView();

    StartupSequence& sequence_;
    RootViewFactory makeRootView_;
    QStackedLayout* stack_;
    QPointer<SplashScreenView> splash_;
    QWidget* rootView_ = nullptr;
};

} // namespace tolva
