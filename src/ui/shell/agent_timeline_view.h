#pragma once

#include "core/conversation.h"
#include "core/tool_call_status.h"
#include "os/clock.h"
#include "ui/shell/agent_timeline_layout.h"
#include "ui/shell/agent_timeline_scene.h"

#include <QList>
#include <QRectF>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QScrollArea;
class QToolButton;

namespace tolva {

class AgentTimelineCanvas;
class AgentTimelineLaneTiles;
class AgentTimelineRuler;
class ChatViewState;
class ThemeManager;

// The tool calls of the current run as a chart over time: a summary with the
// counts, the elapsed time and the zoom buttons, a ruler, the calls packed on
// lanes, and under them a card for the call the pointer rests on. A tap on a bar
// hands the assistant message that issued the call to `onSelectMessage`.
// Everything is worked out once per change of the calls or of the zoom; hovering
// only repaints.
class AgentTimelineView final : public QWidget {
    Q_OBJECT
public:
    AgentTimelineView(ThemeManager& theme, ChatViewState& viewModel, Clock& clock,
                      std::function<void(const Message&)> onSelectMessage, QWidget* parent = nullptr);
    ~AgentTimelineView() override;

    // What one evaluation works out.
    struct Snapshot {
        QList<ToolCallStatus> calls;
        AgentTimelineLayout::TimeRange range;
        Date now;
    };
    const Snapshot& snapshot() const { return snapshot_; }
    // How often the calls have been packed.
    int evaluations() const { return evaluations_; }
    // The bars as placed for the current width.
    const AgentTimelineScene& scene() const { return scene_; }
    const AgentTimelineLaneTiles& laneTiles() const;

    double scale() const { return scale_; }
    void zoomIn();
    void zoomOut();
    double totalWidth() const;
    // The bar of a call in the lanes' coordinates; none when it has no bar.
    std::optional<QRectF> barRect(const QString& callId) const;
    QStringList tickLabels() const;

    const std::optional<QString>& hoveredToolId() const { return hoveredToolId_; }
    void setHoveredToolId(const std::optional<QString>& id);
    void tap(const QString& callId);

    // The summary's figures as shown: "3 tools", "1 done", ...
    QStringList summaryTexts() const;
    QString zoomText() const;
    // The card's lines, empty when no card shows.
    QStringList tooltipLines() const;

    QScrollArea& lanesArea() const { return *scroll_; }
    // How far the ruler is scrolled sideways.
    int rulerOffset() const;

    // Works out the run anew from the view model's calls.
    void evaluate();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildSummary();
    void showSummary();
    void showTooltip();
    void applyTheme();
    // Places the bars again when the calls or the width changed.
    void layoutCanvas();
    std::optional<qsizetype> hoveredIndex() const;

    ThemeManager& theme_;
    ChatViewState& viewModel_;
    Clock& clock_;
    std::function<void(const Message&)> onSelectMessage_;
    Snapshot snapshot_;
    AgentTimelineScene scene_;
    int evaluations_ = 0;
    int placedEvaluation_ = 0;
    double scale_ = 1.0;
    std::optional<QString> hoveredToolId_;
    QWidget* summary_ = nullptr;
    QList<QLabel*> figures_;
    QToolButton* zoomOut_ = nullptr;
    QToolButton* zoomIn_ = nullptr;
    QLabel* zoomLabel_ = nullptr;
    AgentTimelineRuler* ruler_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    AgentTimelineCanvas* canvas_ = nullptr;
    QWidget* tooltip_ = nullptr;
    QLabel* tooltipTitle_ = nullptr;
    QLabel* tooltipStatus_ = nullptr;
    QLabel* tooltipPreview_ = nullptr;

    friend class AgentTimelineCanvas;
    friend class AgentTimelineRuler;
};

} // namespace tolva
