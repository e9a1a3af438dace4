#pragma once

#include "brain/run_outcome.h"

#include <QList>
#include <QString>
#include <QWidget>
#include <functional>

namespace tolva {

class ThemeManager;

// The project's latest runs as the outcome ledger recorded them: success,
// task type, iterations, correction, time, build failures, pivots and lessons
// applied. F5 or the context menu's "Refresh" asks the panel to read the
// ledger again while the list is shown.
class OutcomesTab final : public QWidget {
    Q_OBJECT

public:
    inline static const QString kRefresh = QStringLiteral("Refresh");

    OutcomesTab(ThemeManager& theme, std::function<void()> refresh, QWidget* parent = nullptr);

    void setOutcomes(const QList<RunOutcome>& outcomes);

    // "general · 4 iterations", with " · corrected by user" when amended.
    static QString summaryText(const RunOutcome& outcome);
    // The time, then the build failures, pivots and lessons applied that apply.
    static QString detailsText(const RunOutcome& outcome);
    // The run's time in the locale's medium date and short time.
    static QString timeText(Date timestamp);

    // The summary texts of the rows shown, in order.
    QStringList shownSummaries() const;
    QStringList shownDetails() const;
    bool showsEmptyState() const;
    // The refresh of F5 and of the context menu; nothing while the tab is empty.
    void requestRefresh();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void render();

    ThemeManager& theme_;
    std::function<void()> refresh_;
    QList<RunOutcome> outcomes_;
    QWidget* content_ = nullptr;
};

} // namespace tolva
