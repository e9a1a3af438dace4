#pragma once

#include "brain/intent_continuity_service.h"
#include "os/date.h"

#include <QString>
#include <QWidget>

class QLabel;

namespace tolva {

class ThemeManager;

// The goal the agent pursues across sessions, as a compact card at the top of
// the message list: its milestone progress (or when it was last worked on) and
// buttons to pause it or dismiss the banner. It only shows the value it was
// given and reports the two presses.
class IntentBannerView final : public QWidget {
    Q_OBJECT

public:
    inline static const QString kPauseTooltip = QStringLiteral("Pause this intent");
    inline static const QString kDismissTooltip = QStringLiteral("Dismiss banner");

    IntentBannerView(ThemeManager& theme, const UserIntent& intent, Date now, QWidget* parent = nullptr);

    const UserIntent& intent() const { return intent_; }

    static QString statusSymbol(IntentStatus status);
    // Under the goal: the progress summary when there are milestones, else the session line.
    static QString secondaryText(const UserIntent& intent, Date now);
    static QString accessibilityLabel(const UserIntent& intent);

    // The progress bar; null without milestones.
    QWidget* progressBar() const { return bar_; }
    QLabel* secondaryLabel() const { return secondary_; }
    QWidget* pauseButton() const { return pause_; }
    QWidget* dismissButton() const { return dismiss_; }

Q_SIGNALS:
    void pauseRequested();
    void dismissRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ThemeManager& theme_;
    UserIntent intent_;
    QWidget* bar_ = nullptr;
    QLabel* secondary_;
    QWidget* pause_;
    QWidget* dismiss_;
};

} // namespace tolva
