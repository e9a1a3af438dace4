/*
 * Charts the view model's tool calls over time and reports taps on them. evaluate takes a snapshot
 * of the calls, the clock and the range and builds the scene from it; layoutCanvas then places the
 * bars if the evaluation or the width is new, and has the canvas drop its tiles. The ruler and the
 * canvas are widgets of their own that read the view's private state through a reference. Hover is
 * kept in the view as a call id and turned into a bar index on demand, so it outlasts a rebuild of
 * the scene.
 */
#include "ui/shell/agent_timeline_view.h"

#include "engine/chat_view_state.h"
#include "ui/chat/message_row_style.h"
#include "ui/kit/color.h"
#include "ui/kit/theme_manager.h"
#include "ui/kit/typography.h"
#include "ui/shell/agent_timeline_bar_painter.h"
#include "ui/shell/agent_timeline_lane_tiles.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace tolva {

namespace Layout = AgentTimelineLayout;

namespace {

constexpr double kHorizontalPadding = AgentTimelineScene::kHorizontalPadding;
constexpr double kVerticalPadding = AgentTimelineScene::kVerticalPadding;
constexpr int kRulerHeight = 28;

QLabel* plainLabel(QWidget* parent, const QFont& font) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    return label;
}

QColor statusColor(ToolCallStatus::ToolRunStatus status, const QWidget& widget) {
    using Run = ToolCallStatus::ToolRunStatus;
    // No default case, so a compiler can warn of a status added later; pending and cancelled take
    // the gray below.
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
            // Ticks split the range evenly from its start to its end, in the same coordinates as
            // the bars: the second of 5 ticks over a total of 400 stands at 10 + 100, and at 50 on
            // the ruler once the lanes are scrolled by 60.
            const double x = kHorizontalPadding + fraction * total - offset_;
            painter.setPen(text);
            painter.drawText(QRectF(x - 40, 2, 80, 14), Qt::AlignCenter,
                             Layout::formatDuration(span * fraction));
            painter.fillRect(QRectF(x - 0.5, 17, 1, 6), mark);
        }
    }

private:
    AgentTimelineView& view_;
    int offset_ = 0;
};

// The lanes and their bars. The resting bars come from tiles made once per
// placement; only what changes between placements, the hovered bar and the
// ticks of running calls, is drawn afresh over them, clipped to its own area.
class AgentTimelineCanvas final : public QWidget {
public:
    // No parent here: the scroll area takes ownership in setWidget. Without mouse tracking, move
    // events would come only while a button is held, and hovering would not work.
    explicit AgentTimelineCanvas(AgentTimelineView& view)
        : QWidget(nullptr), view_(view),
          font_(Typography::systemMonospacedFont(Typography::micro().pixelSize())) {
        setMouseTracking(true);
    }

    QFontMetrics labelMetrics() const { return QFontMetrics(font_, this); }
    const AgentTimelineLaneTiles& tiles() const { return tiles_; }

    // The tiles hold the bars painted at their former places, so a new placement has to drop them
    // before the repaint.
    void barsMoved() {
        tiles_.clear();
        update();
    }

    void hoverChanged(std::optional<qsizetype> from, std::optional<qsizetype> to) {
        for (const std::optional<qsizetype> index : {from, to}) {
            if (index) {
                // Only the bar left and the bar entered are repainted; the tiles stay, as they
                // hold no hovered bar.
                update(view_.scene_.hoverDamage(*index));
            }
        }
    }

    std::optional<QString> callAt(const QPointF& point) const {
        const AgentTimelineScene& scene = view_.scene_;
        const std::optional<qsizetype> index = scene.barAt(point, view_.hoveredIndex());
        return index ? std::optional(scene.bars()[static_cast<std::size_t>(*index)].call->id) : std::nullopt;
    }

protected:
    // Two passes: the tiles give the bars at rest, then each live area is drawn over them in full,
    // with the bars that meet it in drawing order, so that neighbours keep overlapping as they
    // did.
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        const AgentTimelineScene& scene = view_.scene_;
        const QColor background = MessageRowStyle::resolve(view_.theme_.palette().bgDark(), *this);
        const qreal ratio = devicePixelRatioF();
        const Date now = view_.clock_.now();
        const std::optional<qsizetype> hovered = view_.hoveredIndex();
        const AgentTimelineLaneTiles::Canvas canvas{
            .size = size(), .lanes = scene.laneCount(), .devicePixelRatio = ratio, .background = background};
        tiles_.paint(painter, event->rect(), canvas,
                     [&](QPainter& tile, const QRectF& area) { paintBars(tile, area, std::nullopt, now); });

        std::vector<QRectF> live;
        if (hovered) {
            live.emplace_back(scene.hoverDamage(*hovered));
        }
        for (const qsizetype index : scene.running()) {
            live.push_back(scene.tickArea(index));
        }
        const QRect exposed = AgentTimelineLaneTiles::devicePixels(event->rect(), ratio);
        for (const QRectF& area : live) {
            // The hovered index goes to the tick areas too: the tick of a hovered running bar lies
            // in both areas and has to look the same in each. Clipping to the exposed pixels
            // avoids drawing what this event does not ask for.
            tiles_.paintStraight(
                painter, AgentTimelineLaneTiles::devicePixels(area, ratio).intersected(exposed), canvas,
                [&](QPainter& strip, const QRectF& place) { paintBars(strip, place, hovered, now); });
        }
    }

    // Moves within one bar stop at the equal id in setHoveredToolId, so they cost a hit test and
    // no repaint.
    void mouseMoveEvent(QMouseEvent* event) override { view_.setHoveredToolId(callAt(event->position())); }

    // No move event follows once the pointer is outside, so the hover has to be cleared here.
    void leaveEvent(QEvent*) override { view_.setHoveredToolId(std::nullopt); }

    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) {
            if (const std::optional<QString> id = callAt(event->position())) {
                view_.tap(*id);
            }
        }
    }

private:
    // Serves the tiles and the live strips alike, in the scene's coordinates. The font is set each
    // time because the painter may be that of a tile, not the canvas's own.
    void paintBars(QPainter& painter, const QRectF& area, std::optional<qsizetype> hovered, Date now) {
        const AgentTimelineScene& scene = view_.scene_;
        painter.setFont(font_);
        for (const qsizetype index : scene.barsIn(area, hovered)) {
            const AgentTimelineScene::Bar& bar = scene.bars()[static_cast<std::size_t>(index)];
            const bool isHovered = hovered == index;
            const QRectF shape = scene.shape(index, isHovered);
            // The hovered shape is wider, so its name may show more of itself.
            QString hoveredLabel;
            if (isHovered && bar.labelled) {
                // A shape 100 wide leaves 80 for the label at rest; hovered it is 105 wide and
                // leaves 85.
                hoveredLabel = AgentTimelineScene::label(bar.tool->name, shape.width(), labelMetrics());
            }
            barPainter_.paint(painter,
                              {.shape = shape,
                               .color = bar.tool->category.color,
                               .hovered = isHovered,
                               .labelled = bar.labelled,
                               .label = isHovered ? hoveredLabel : bar.label,
                               .symbol = bar.tool->category.symbol,
                               .status = bar.call->status},
                              now);
        }
    }

    AgentTimelineView& view_;
    const QFont font_;
    AgentTimelineLaneTiles tiles_;
    AgentTimelineBarPainter barPainter_;
};

// Keeps references to the theme, the view model and the clock, which therefore have to outlive the
// view. The signals of the theme and the view model lead back to applyTheme and evaluate, whose
// first runs come last, once the widgets they touch exist.
AgentTimelineView::AgentTimelineView(ThemeManager& theme, ChatViewState& viewModel, Clock& clock,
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
    // The ruler sits outside the scroll area, so it stays in view when the lanes scroll vertically
    // and follows them sideways through this signal alone.
    connect(scroll_->horizontalScrollBar(), &QScrollBar::valueChanged, ruler_,
            &AgentTimelineRuler::setOffset);
    scroll_->viewport()->installEventFilter(this);

    // The card is a row of the column rather than a floating window, so showing it takes height
    // from the scroll area, the one row that stretches.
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

    connect(&viewModel_, &ChatViewState::activeToolCallsChanged, this, &AgentTimelineView::evaluate);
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
    // One label per entry of the array in showSummary, matched by position; both have to change
    // together.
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

// One clock reading serves the range, the packing, the placement and the card, so a running call
// ends at the same moment in all of them and its bar grows only at the next evaluation.
void AgentTimelineView::evaluate() {
    snapshot_.calls = viewModel_.activeToolCalls();
    snapshot_.now = clock_.now();
    snapshot_.range = Layout::timeRange(snapshot_.calls, snapshot_.now);
    scene_.build(snapshot_.calls, Layout::laneIndexes(snapshot_.calls, snapshot_.now));
    ++evaluations_;
    showSummary();
    layoutCanvas();
    showTooltip();
}

// Zooming changes the width of the range only, so the snapshot and the packing stay; at a scale
// that gives the same total width the bars stay too.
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
    // Null until the constructor has made the scroll area. The padding on both sides is taken off:
    // a viewport 820 wide passes 800 to the layout.
    const double viewport = scroll_ ? scroll_->viewport()->width() : 0;
    return Layout::totalWidth(viewport - 2 * kHorizontalPadding, scale_);
}

std::optional<QRectF> AgentTimelineView::barRect(const QString& callId) const {
    const std::optional<qsizetype> index = scene_.indexOf(callId);
    if (!index) {
        return std::nullopt;
    }
    return scene_.frame(*index, hoveredToolId_ == callId);
}

// Looked up from the id each time, since indexes hold only until the next build. A hovered call
// that is gone from the calls gives none.
std::optional<qsizetype> AgentTimelineView::hoveredIndex() const {
    return hoveredToolId_ ? scene_.indexOf(*hoveredToolId_) : std::nullopt;
}

const AgentTimelineLaneTiles& AgentTimelineView::laneTiles() const {
    return canvas_->tiles();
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
    // Read before the id changes; the canvas needs the old bar as well to wipe its hovered look.
    const std::optional<qsizetype> before = hoveredIndex();
    hoveredToolId_ = id;
    showTooltip();
    canvas_->hoverChanged(before, hoveredIndex());
}

void AgentTimelineView::tap(const QString& callId) {
    if (!onSelectMessage_) {
        return;
    }
    if (const std::optional<Message> message =
            Layout::messageForCall(viewModel_.filteredMessages(), callId)) {
        onSelectMessage_(*message);
    }
}

QStringList AgentTimelineView::summaryTexts() const {
    QStringList texts;
    for (const QLabel* figure : figures_) {
        // isHidden reports the explicit hiding only; isVisible would also be false while the
        // window itself is not shown.
        if (!figure->isHidden()) {
            texts.append(figure->text());
        }
    }
    return texts;
}

int AgentTimelineView::rulerOffset() const {
    return ruler_->offset();
}

QString AgentTimelineView::zoomText() const {
    return zoomLabel_->text();
}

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
    // The order has to match figures_. Running and failed show only above zero: 3 calls with 1
    // completed, 1 running and none failed read "3 tools", "1 done", "1 running" and the elapsed
    // time.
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
    // Also hides the card when an evaluation no longer has the hovered call, though the id stays
    // set.
    tooltip_->setVisible(call != nullptr);
    if (!call) {
        return;
    }
    const Date now = snapshot_.now;
    // A missing end or start counts as the snapshot's time: started at 10 with now at 14 gives 4
    // seconds, and a call with neither gives 0.
    const double duration = call->endTime.value_or(now).secondsSince(call->startTime.value_or(now));
    const Layout::Status status = Layout::status(call->status);
    tooltipTitle_->setText(Layout::displayName(call->name));
    tooltipStatus_->setText(QStringLiteral("\u23F1 ") + Layout::formatDuration(duration) +
                            QStringLiteral("  ") + status.word);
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
    // The lanes cover every pixel of an opaque background themselves, so the
    // scroll area's fill under them would only be painted over.
    const bool opaque = MessageRowStyle::resolve(palette.bgDark(), *canvas_).alpha() == 255;
    canvas_->setAutoFillBackground(!opaque);
    // The attribute tells Qt that painting covers every pixel, so nothing is erased first. With a
    // translucent background that would leave old pixels shining through, hence the fill instead.
    canvas_->setAttribute(Qt::WA_OpaquePaintEvent, opaque);
    update();
}

bool AgentTimelineView::eventFilter(QObject* watched, QEvent* event) {
    // The range spans the lanes' visible width, which the tooltip's coming and
    // going, a scroll bar or the window can change.
    if (watched == scroll_->viewport() && event->type() == QEvent::Resize) {
        // When only the height changed, the total stays the same and neither the bars nor the
        // tiles are touched.
        layoutCanvas();
    }
    return QWidget::eventFilter(watched, event);
}

void AgentTimelineView::layoutCanvas() {
    const double total = totalWidth();
    // placements stays 0 until the first placement; a new evaluation brings bars without
    // rectangles; another width moves them all. Otherwise the rectangles and tiles still fit and
    // only the canvas size below is set.
    if (scene_.placements() == 0 || evaluations_ != placedEvaluation_ || total != scene_.placedWidth()) {
        scene_.place(snapshot_.range, total, snapshot_.now, canvas_->labelMetrics());
        placedEvaluation_ = evaluations_;
        canvas_->barsMoved();
    }
    const double width = std::max(total + 2 * kHorizontalPadding, Layout::minimumContentWidth(scale_));
    const double height =
        2 * kVerticalPadding + static_cast<double>(scene_.laneCount()) *
                                   (AgentTimelineScene::kLaneHeight + AgentTimelineScene::kLaneSpacing);
    // Three lanes take 12 + 3 * 30 = 102 in height; rounding up keeps a fraction from being cut
    // off. The new size can bring a scroll bar in or out, which changes the viewport and leads
    // back here through eventFilter.
    canvas_->resize(static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height)));
    // The tick times and spacing can change while the scroll offset does not, so setOffset alone
    // would miss it.
    ruler_->update();
}

} // namespace tolva

#include "moc_agent_timeline_view.cpp"
