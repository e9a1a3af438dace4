#include "ui/shell/agent_timeline_view.h"

#include "engine/chat_view_model.h"
#include "ui/chat/message_row_style.h"
#include "ui/kit/color.h"
#include "ui/kit/icon_map.h"
#include "ui/kit/theme_manager.h"
#include "ui/kit/typography.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <numbers>

namespace tolva {

namespace Layout = AgentTimelineLayout;

namespace {

constexpr double kLaneHeight = 28;
constexpr double kLaneSpacing = 2;
constexpr double kBarHeight = 20;
constexpr double kHoveredBarHeight = 24;
constexpr double kHorizontalPadding = 10;
constexpr double kVerticalPadding = 6;
constexpr int kRulerHeight = 28;

QLabel* plainLabel(QWidget* parent, const QFont& font) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    return label;
}

QColor statusColor(ToolCallStatus::ToolRunStatus status, const QWidget& widget) {
    using Run = ToolCallStatus::ToolRunStatus;
    switch (status) {
    case Run::running:
        return SystemColor::orange();
    case Run::completed:
        return MessageRowStyle::resolve(Color::accentGreen(), widget);
    case Run::failed:
        return SystemColor::red();
    case Run::pending:
    case Run::cancelled:
        break;
    }
    return SystemColor::gray();
}

} // namespace

// The ticks over the whole range; scrolled sideways with the lanes, so a tick
// always stands over the time it names.
class AgentTimelineRuler final : public QWidget {
public:
    explicit AgentTimelineRuler(AgentTimelineView& view) : QWidget(&view), view_(view) {
        setFixedHeight(kRulerHeight);
    }

    void setOffset(int offset) {
        offset_ = offset;
        update();
    }
    int offset() const { return offset_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const ThemePalette palette = view_.theme_.palette();
        painter.fillRect(rect(), MessageRowStyle::resolve(palette.bgElevated().opacity(0.5F), *this));
        const double total = view_.totalWidth();
        const int count = Layout::tickCount(total);
        const double span = view_.snapshot_.range.span();
        painter.setFont(Typography::systemMonospacedFont(Typography::micro().pixelSize()));
        const QColor text = MessageRowStyle::resolve(palette.textMuted(), *this);
        const QColor mark = MessageRowStyle::resolve(palette.borderSubtle(), *this);
        for (int i = 0; i < count; ++i) {
            const double fraction = static_cast<double>(i) / (count - 1);
            const double x = kHorizontalPadding + fraction * total - offset_;
            painter.setPen(text);
            painter.drawText(QRectF(x - 40, 2, 80, 14), Qt::AlignCenter, Layout::formatDuration(span * fraction));
            painter.fillRect(QRectF(x - 0.5, 17, 1, 6), mark);
        }
    }

private:
    AgentTimelineView& view_;
    int offset_ = 0;
};

// The lanes and their bars, painted from the view's snapshot.
class AgentTimelineCanvas final : public QWidget {
public:
    explicit AgentTimelineCanvas(AgentTimelineView& view) : QWidget(nullptr), view_(view) {
        setMouseTracking(true);
    }

    std::optional<QString> callAt(const QPointF& point) const {
        for (const auto& lane : view_.snapshot_.lanes) {
            // The last drawn lies on top.
            for (auto it = lane.rbegin(); it != lane.rend(); ++it) {
                if (const std::optional<QRectF> bar = view_.barRect(it->id); bar && bar->contains(point)) {
                    return it->id;
                }
            }
        }
        return std::nullopt;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillRect(rect(), MessageRowStyle::resolve(view_.theme_.palette().bgDark(), *this));
        painter.setFont(Typography::systemMonospacedFont(Typography::micro().pixelSize()));
        for (const auto& lane : view_.snapshot_.lanes) {
            for (const ToolCallStatus& call : lane) {
                paintBar(painter, call);
            }
        }
    }

    void mouseMoveEvent(QMouseEvent* event) override { view_.setHoveredToolId(callAt(event->position())); }

    void leaveEvent(QEvent*) override { view_.setHoveredToolId(std::nullopt); }

    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) {
            if (const std::optional<QString> id = callAt(event->position())) {
                view_.tap(*id);
            }
        }
    }

private:
    void paintBar(QPainter& painter, const ToolCallStatus& call) {
        const std::optional<QRectF> rect = view_.barRect(call.id);
        if (!rect) {
            return;
        }
        const Layout::ToolCategory category = Layout::toolCategory(call.name);
        const bool hovered = view_.hoveredToolId_ == call.id;
        QRectF shape = *rect;
        if (hovered) {
            const QPointF centre = shape.center();
            shape.setSize(shape.size() * 1.05);
            shape.moveCenter(centre);
            QColor shadow = category.color;
            shadow.setAlphaF(0.4F);
            QPainterPath glow;
            glow.addRoundedRect(shape.translated(0, 2).adjusted(-2, -2, 2, 2), 6, 6);
            painter.fillPath(glow, shadow);
        }
        QLinearGradient fill(shape.topLeft(), shape.topRight());
        QColor faded = category.color;
        faded.setAlphaF(0.7F);
        fill.setColorAt(0, category.color);
        fill.setColorAt(1, faded);
        QPainterPath path;
        path.addRoundedRect(shape, 4, 4);
        painter.fillPath(path, fill);
        const Layout::Bar bar = *Layout::bar(call, view_.snapshot_.range, view_.totalWidth(), view_.snapshot_.now);
        if (bar.labelled) {
            painter.setPen(Qt::white);
            const QRectF label = shape.adjusted(4, 0, -4, 0);
            const QString text = painter.fontMetrics().elidedText(Layout::displayName(call.name), Qt::ElideRight,
                                                                  static_cast<int>(label.width() - 12));
            const QPixmap symbol = IconMap::tinted(category.symbol, 8, Qt::white, devicePixelRatioF());
            const double textWidth = painter.fontMetrics().horizontalAdvance(text);
            const double start = label.center().x() - (textWidth + 11) / 2;
            if (!symbol.isNull()) {
                painter.drawPixmap(QPointF(start, label.center().y() - 4), symbol);
            }
            painter.drawText(QRectF(start + 11, label.top(), textWidth + 1, label.height()), Qt::AlignVCenter, text);
        }
        if (call.status == ToolCallStatus::ToolRunStatus::running) {
            const double pulse = 0.3 + 0.7 * std::abs(std::cos(view_.clock_.now().referenceSeconds() * std::numbers::pi / 1.6));
            QColor tick(255, 255, 255);
            tick.setAlphaF(static_cast<float>(0.6 * pulse));
            QPainterPath mark;
            mark.addRoundedRect(QRectF(shape.right() - 5, shape.center().y() - 8, 3, 16), 2, 2);
            painter.fillPath(mark, tick);
        }
        if (call.status == ToolCallStatus::ToolRunStatus::failed) {
            painter.setPen(QPen(SystemColor::red(), 2));
            painter.drawPath(path);
        }
    }

    AgentTimelineView& view_;
};

AgentTimelineView::AgentTimelineView(ThemeManager& theme, ChatViewModel& viewModel, Clock& clock,
                                     std::function<void(const Message&)> onSelectMessage, QWidget* parent)
    : QWidget(parent), theme_(theme), viewModel_(viewModel), clock_(clock),
      onSelectMessage_(std::move(onSelectMessage)) {
    setObjectName(QStringLiteral("AgentTimelineView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    buildSummary();
    column->addWidget(summary_);
    auto* divider = new QWidget(this);
    divider->setFixedHeight(1);
    divider->setObjectName(QStringLiteral("AgentTimelineDivider"));
    column->addWidget(divider);
    ruler_ = new AgentTimelineRuler(*this);
    column->addWidget(ruler_);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(false);
    canvas_ = new AgentTimelineCanvas(*this);
    scroll_->setWidget(canvas_);
    column->addWidget(scroll_, 1);
    connect(scroll_->horizontalScrollBar(), &QScrollBar::valueChanged, ruler_, &AgentTimelineRuler::setOffset);

    tooltip_ = new QWidget(this);
    tooltip_->setObjectName(QStringLiteral("AgentTimelineTooltip"));
    auto* card = new QVBoxLayout(tooltip_);
    card->setContentsMargins(26, 12, 26, 12);
    card->setSpacing(2);
    tooltipTitle_ = plainLabel(tooltip_, Typography::captionSmallSemibold());
    tooltipStatus_ = plainLabel(tooltip_, Typography::micro());
    tooltipPreview_ = plainLabel(tooltip_, Typography::systemMonospacedFont(Typography::micro().pixelSize()));
    for (QLabel* line : {tooltipTitle_, tooltipStatus_, tooltipPreview_}) {
        card->addWidget(line);
    }
    column->addWidget(tooltip_);
    tooltip_->hide();

    connect(&viewModel_, &ChatViewModel::activeToolCallsChanged, this, &AgentTimelineView::evaluate);
    connect(&theme_, &ThemeManager::changed, this, &AgentTimelineView::applyTheme);
    applyTheme();
    evaluate();
}

AgentTimelineView::~AgentTimelineView() = default;

void AgentTimelineView::buildSummary() {
    summary_ = new QWidget(this);
    summary_->setObjectName(QStringLiteral("AgentTimelineSummary"));
    summary_->setAutoFillBackground(true);
    auto* row = new QHBoxLayout(summary_);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(16);
    for (int i = 0; i < 5; ++i) {
        QLabel* figure = plainLabel(summary_, Typography::captionSmallSemibold());
        figures_.append(figure);
        row->addWidget(figure);
    }
    row->addStretch(1);
    auto* zoom = new QHBoxLayout;
    zoom->setSpacing(4);
    zoomOut_ = new QToolButton(summary_);
    zoomOut_->setObjectName(QStringLiteral("AgentTimelineZoomOut"));
    zoomOut_->setText(QStringLiteral("\u2212"));
    zoomOut_->setAccessibleName(QStringLiteral("Zoom out"));
    zoomOut_->setAutoRaise(true);
    zoomLabel_ = plainLabel(summary_, Typography::systemMonospacedFont(Typography::micro().pixelSize()));
    zoomLabel_->setFixedWidth(36);
    zoomLabel_->setAlignment(Qt::AlignCenter);
    zoomIn_ = new QToolButton(summary_);
    zoomIn_->setObjectName(QStringLiteral("AgentTimelineZoomIn"));
    zoomIn_->setText(QStringLiteral("+"));
    zoomIn_->setAccessibleName(QStringLiteral("Zoom in"));
    zoomIn_->setAutoRaise(true);
    zoom->addWidget(zoomOut_);
    zoom->addWidget(zoomLabel_);
    zoom->addWidget(zoomIn_);
    row->addLayout(zoom);
    connect(zoomOut_, &QToolButton::clicked, this, &AgentTimelineView::zoomOut);
    connect(zoomIn_, &QToolButton::clicked, this, &AgentTimelineView::zoomIn);
}

void AgentTimelineView::evaluate() {
    snapshot_.calls = viewModel_.activeToolCalls();
    snapshot_.now = clock_.now();
    snapshot_.range = Layout::timeRange(snapshot_.calls, snapshot_.now);
    snapshot_.lanes = Layout::lanes(snapshot_.calls, snapshot_.now);
    ++evaluations_;
    showSummary();
    layoutCanvas();
    showTooltip();
}

void AgentTimelineView::zoomIn() {
    scale_ = Layout::zoomedIn(scale_);
    showSummary();
    layoutCanvas();
}

void AgentTimelineView::zoomOut() {
    scale_ = Layout::zoomedOut(scale_);
    showSummary();
    layoutCanvas();
}

double AgentTimelineView::totalWidth() const {
    const double viewport = scroll_ ? scroll_->viewport()->width() : 0;
    return Layout::totalWidth(viewport - 2 * kHorizontalPadding, scale_);
}

std::optional<QRectF> AgentTimelineView::barRect(const QString& callId) const {
    for (qsizetype lane = 0; lane < snapshot_.lanes.size(); ++lane) {
        for (const ToolCallStatus& call : snapshot_.lanes[lane]) {
            if (call.id != callId) {
                continue;
            }
            const std::optional<Layout::Bar> bar = Layout::bar(call, snapshot_.range, totalWidth(), snapshot_.now);
            if (!bar) {
                return std::nullopt;
            }
            const double height = hoveredToolId_ == callId ? kHoveredBarHeight : kBarHeight;
            const double top = kVerticalPadding + lane * (kLaneHeight + kLaneSpacing) + (kLaneHeight - height) / 2;
            return QRectF(kHorizontalPadding + bar->x, top, bar->width, height);
        }
    }
    return std::nullopt;
}

QStringList AgentTimelineView::tickLabels() const {
    QStringList labels;
    const int count = Layout::tickCount(totalWidth());
    for (int i = 0; i < count; ++i) {
        labels.append(Layout::formatDuration(snapshot_.range.span() * i / (count - 1)));
    }
    return labels;
}

void AgentTimelineView::setHoveredToolId(const std::optional<QString>& id) {
    if (id == hoveredToolId_) {
        return;
    }
    hoveredToolId_ = id;
    showTooltip();
    canvas_->update();
}

void AgentTimelineView::tap(const QString& callId) {
    if (!onSelectMessage_) {
        return;
    }
    if (const std::optional<Message> message = Layout::messageForCall(viewModel_.filteredMessages(), callId)) {
        onSelectMessage_(*message);
    }
}

QStringList AgentTimelineView::summaryTexts() const {
    QStringList texts;
    for (const QLabel* figure : figures_) {
        if (!figure->isHidden()) {
            texts.append(figure->text());
        }
    }
    return texts;
}

int AgentTimelineView::rulerOffset() const { return ruler_->offset(); }

QString AgentTimelineView::zoomText() const { return zoomLabel_->text(); }

QStringList AgentTimelineView::tooltipLines() const {
    QStringList lines;
    if (tooltip_->isHidden()) {
        return lines;
    }
    for (const QLabel* line : {tooltipTitle_, tooltipStatus_, tooltipPreview_}) {
        if (!line->isHidden()) {
            lines.append(line->text());
        }
    }
    return lines;
}

void AgentTimelineView::showSummary() {
    const Layout::Counts counts = Layout::counts(snapshot_.calls);
    const QString elapsed = Layout::formatDuration(snapshot_.range.span());
    const std::array<std::pair<QString, bool>, 5> figures{{
        {QString::number(counts.calls) + QStringLiteral(" tools"), true},
        {QString::number(counts.completed) + QStringLiteral(" done"), true},
        {QString::number(counts.running) + QStringLiteral(" running"), counts.running > 0},
        {QString::number(counts.failed) + QStringLiteral(" failed"), counts.failed > 0},
        {elapsed + QStringLiteral(" elapsed"), true},
    }};
    for (qsizetype i = 0; i < figures_.size(); ++i) {
        figures_[i]->setText(figures[static_cast<std::size_t>(i)].first);
        figures_[i]->setVisible(figures[static_cast<std::size_t>(i)].second);
    }
    zoomLabel_->setText(Layout::zoomText(scale_));
}

void AgentTimelineView::showTooltip() {
    const ToolCallStatus* call = nullptr;
    if (hoveredToolId_) {
        const auto found = std::ranges::find(snapshot_.calls, *hoveredToolId_, &ToolCallStatus::id);
        call = found != snapshot_.calls.end() ? &*found : nullptr;
    }
    tooltip_->setVisible(call != nullptr);
    if (!call) {
        return;
    }
    const Date now = snapshot_.now;
    const double duration = call->endTime.value_or(now).secondsSince(call->startTime.value_or(now));
    const Layout::Status status = Layout::status(call->status);
    tooltipTitle_->setText(Layout::displayName(call->name));
    tooltipStatus_->setText(QStringLiteral("\u23F1 ") + Layout::formatDuration(duration) + QStringLiteral("  ") +
                            status.word);
    MessageRowStyle::setForeground(*tooltipStatus_, statusColor(call->status, *this));
    const std::optional<QString> preview =
        call->arguments.isEmpty() ? std::nullopt : Layout::toolArgPreview(call->arguments);
    tooltipPreview_->setVisible(preview.has_value());
    tooltipPreview_->setText(preview.value_or(QString()).section(u'\n', 0, 0));
}

void AgentTimelineView::applyTheme() {
    const ThemePalette palette = theme_.palette();
    QPalette summary = summary_->palette();
    summary.setColor(QPalette::Window, MessageRowStyle::resolve(palette.bgCard(), *this));
    summary_->setPalette(summary);
    for (QLabel* figure : std::as_const(figures_)) {
        MessageRowStyle::setForeground(*figure, MessageRowStyle::resolve(palette.textPrimary(), *this));
    }
    MessageRowStyle::setForeground(*zoomLabel_, MessageRowStyle::resolve(palette.textMuted(), *this));
    MessageRowStyle::setForeground(*tooltipTitle_, MessageRowStyle::resolve(palette.textPrimary(), *this));
    MessageRowStyle::setForeground(*tooltipPreview_, MessageRowStyle::resolve(palette.textMuted(), *this));
    update();
}

void AgentTimelineView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutCanvas();
}

void AgentTimelineView::layoutCanvas() {
    const double width = std::max(totalWidth() + 2 * kHorizontalPadding, Layout::minimumContentWidth(scale_));
    const double height = 2 * kVerticalPadding + static_cast<double>(snapshot_.lanes.size()) * (kLaneHeight + kLaneSpacing);
    canvas_->resize(static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height)));
    canvas_->update();
    ruler_->update();
}

} // namespace tolva
