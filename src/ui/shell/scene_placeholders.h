#pragma once

#include "os/user_defaults.h"

#include <QSize>
#include <QWidget>

class QPaintEvent;
class QShowEvent;

namespace tolva {

// Stand-ins for the views of the onboarding and welcome windows and of the
// splash, which are built elsewhere; each keeps the size, title and the one
// behaviour the shell relies on.

// The launch splash: the product name fading in; finished() once it has.
class LaunchSplash : public QWidget {
    Q_OBJECT
    // Drawn rather than a label under an opacity effect: the window fades the
    // whole splash out with an effect of its own, and effects do not nest.
    Q_PROPERTY(qreal titleOpacity READ titleOpacity WRITE setTitleOpacity)

public:
    static constexpr int kAnimationMilliseconds = 1800;

    explicit LaunchSplash(QWidget* parent = nullptr);

    qreal titleOpacity() const { return titleOpacity_; }
    void setTitleOpacity(qreal opacity);

Q_SIGNALS:
    void finished();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    qreal titleOpacity_ = 0.0;
    bool started_ = false;
};

// The first-launch wizard: one step whose button completes onboarding.
class OnboardingPlaceholder : public QWidget {
    Q_OBJECT

public:
    explicit OnboardingPlaceholder(UserDefaults& defaults, QWidget* parent = nullptr);
};

// The single welcome window.
class WelcomeWindow : public QWidget {
    Q_OBJECT

public:
    static constexpr QSize kDefaultSize{780, 480};
    inline static const QString kTitle = QStringLiteral("Welcome to Tolva");

    explicit WelcomeWindow(QWidget* parent = nullptr);
};

} // namespace tolva
