#pragma once

#include "brain/ambient_code_awareness_service.h"

#include <QFrame>
#include <QList>
#include <QPointer>
#include <QToolButton>
#include <functional>

class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace tolva {

class Spinner;
class ThemeManager;

// One active insight: its category icon, title, detail and place, "Ask" and a
// dismiss button.
class AmbientInsightRow final : public QFrame {
    Q_OBJECT

public:
    AmbientInsightRow(const AmbientInsight& insight, ThemeManager& theme, QWidget* parent = nullptr);

    const QUuid& insightId() const { return id_; }
    QPushButton& askButton() const { return *ask_; }
    QToolButton& dismissButton() const { return *dismiss_; }
    QLabel& titleLabel() const { return *title_; }
    // Null when the insight has no such line.
    QLabel* detailLabel() const { return detail_; }
    QLabel* locationLabel() const { return location_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ThemeManager& theme_;
    QUuid id_;
    QLabel* title_ = nullptr;
    QLabel* detail_ = nullptr;
    QLabel* location_ = nullptr;
    QPushButton* ask_ = nullptr;
    QToolButton* dismiss_ = nullptr;
};

// The list of the active insights of the ambient code awareness, 380 wide: a
// header with "Dismiss All", the rows (scrolling past 400 high) or the empty
// state, and a footer with the files the last pass read or its progress. It
// changes nothing but dismissals; "Ask" hands the insight's request to the host.
class AmbientInsightsPopover final : public QFrame {
    Q_OBJECT

public:
    static constexpr int kWidth = 380;
    static constexpr int kMaxListHeight = 400;
    inline static const QString kTitle = QStringLiteral("Ambient Insights");
    inline static const QString kEmptyTitle = QStringLiteral("No insights right now");
    inline static const QString kEmptyDetail =
        QStringLiteral("The agent is watching your project for issues.");

    using AskHandler = std::function<void(const QString& request)>;

    // The service and theme must outlive the popover.
    AmbientInsightsPopover(AmbientCodeAwarenessService& service, ThemeManager& theme, AskHandler onAskTolva,
                           QWidget* parent = nullptr);

    // The rows of the active insights, in list order.
    const QList<AmbientInsightRow*>& rows() const { return rows_; }
    QPushButton& dismissAllButton() const { return *dismissAll_; }
    bool showsEmptyState() const;
    // "Analyzing…" while a pass runs, else "Watching N files".
    QString footerText() const;
    QScrollArea& list() const { return *scroll_; }

    // "Watching 1 file", "Watching 3 files".
    static QString watchingText(qsizetype files);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuildRows();
    void updateFooter();

    AmbientCodeAwarenessService& service_;
    ThemeManager& theme_;
    AskHandler onAskTolva_;
    QPushButton* dismissAll_ = nullptr;
    QStackedWidget* content_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QVBoxLayout* rowsColumn_ = nullptr;
    QList<AmbientInsightRow*> rows_;
    QLabel* footerIcon_ = nullptr;
    Spinner* spinner_ = nullptr;
    QLabel* footer_ = nullptr;
};

// The top bar's insights button: shown only while the service is on and has an
// active insight; it opens the popover under itself and closes it again. The
// request of an "Ask" closes the popover and goes to `onAsk` (the composer).
class AmbientInsightsButton final : public QToolButton {
    Q_OBJECT

public:
    AmbientInsightsButton(AmbientCodeAwarenessService& service, ThemeManager& theme,
                          AmbientInsightsPopover::AskHandler onAsk, QWidget* parent = nullptr);

    // Open while shown; null otherwise.
    AmbientInsightsPopover* popover() const { return popover_; }
    void togglePopover();

private:
    void followService();

    AmbientCodeAwarenessService& service_;
    ThemeManager& theme_;
    AmbientInsightsPopover::AskHandler onAsk_;
    QPointer<AmbientInsightsPopover> popover_;
};

} // namespace tolva
