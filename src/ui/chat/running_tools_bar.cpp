#include "ui/chat/running_tools_bar.h"

#include "engine/chat_view_state.h"
#include "ui/chat/live_tool_call_row.h"
#include "ui/chat/message_row_button.h"
#include "ui/chat/message_row_glyph.h"
#include "ui/chat/message_row_style.h"
#include "ui/kit/color.h"
#include "ui/kit/theme_manager.h"
#include "ui/kit/typography.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

namespace tolva {

using Status = ToolCallStatus::ToolRunStatus;

ToolRunCounts ToolRunCounts::of(const QList<ToolCallStatus>& calls) {
    ToolRunCounts counts;
    counts.total = static_cast<int>(calls.size());
    for (const ToolCallStatus& call : calls) {
        counts.running += call.status == Status::running ? 1 : 0;
        counts.done += call.status == Status::completed ? 1 : 0;
        counts.failed += call.status == Status::failed ? 1 : 0;
    }
    return counts;
}

// ---- ToolProgressRing ----

ToolProgressRing::ToolProgressRing(ThemeManager& theme, QWidget* parent) : QWidget(parent), theme_(theme) {
    setFixedSize(24, 24);
}

void ToolProgressRing::setCounts(const ToolRunCounts& counts) {
    counts_ = counts;
    update();
}

QColor ToolProgressRing::arcColor() const {
    return counts_.failed >= 1 ? SystemColor::red()
                               : MessageRowStyle::resolve(theme_.palette().effectiveAccent(), *this);
}

void ToolProgressRing::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF circle = QRectF(rect()).adjusted(1, 1, -1, -1);
    painter.setPen(QPen(MessageRowStyle::resolve(theme_.palette().borderCrisp().opacity(0.3F), *this), 2));
    painter.drawEllipse(circle);
    const double fraction = counts_.finishedFraction();
    if (fraction <= 0) {
        return;
    }
    painter.setPen(QPen(arcColor(), 2, Qt::SolidLine, Qt::RoundCap));
    // Qt counts angles anticlockwise from three o'clock in sixteenths of a degree.
    painter.drawArc(circle, 90 * 16, -static_cast<int>(std::lround(fraction * 360 * 16)));
}

// ---- rows ----

ToolCallRowFactory ToolCallRowFactory::plain() {
    return ToolCallRowFactory{
        .make = [](const ToolCallStatus& call, QWidget* parent) -> QWidget* {
            QLabel* row = MessageRowStyle::label(call.name, Typography::captionSmall(), parent);
            row->setContentsMargins(16, 4, 16, 4);
            return row;
        },
        .update = [](QWidget* row,
                     const ToolCallStatus& call) { static_cast<QLabel*>(row)->setText(call.name); },
    };
}

ToolCallRowFactory ToolCallRowFactory::live(ThemeManager& theme, Clock& clock) {
    return ToolCallRowFactory{
        .make = [&theme, &clock](const ToolCallStatus& call, QWidget* parent) -> QWidget* {
            return new EnhancedToolCallRow(call, theme, clock, parent);
        },
        .update = [](QWidget* row,
                     const ToolCallStatus& call) { static_cast<EnhancedToolCallRow*>(row)->setTool(call); },
    };
}

// ---- RunningToolsBar ----

namespace {

// One "<count> <word>" label with its symbol in front, both in `color`.
QWidget* countPart(QWidget* symbol, QLabel*& text, const QColor& color, QWidget* parent) {
    auto* part = new QWidget(parent);
    auto* row = new QHBoxLayout(part);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    symbol->setParent(part);
    row->addWidget(symbol);
    text = MessageRowStyle::label(QString(), Typography::micro(), part);
    MessageRowStyle::setForeground(*text, color);
    row->addWidget(text);
    return part;
}

MessageRowGlyph* glyph(const QString& symbol, const QColor& color) {
    auto* made = new MessageRowGlyph(symbol, Typography::micro().pixelSize());
    made->setColor(color);
    return made;
}

} // namespace

RunningToolsBar::RunningToolsBar(ChatViewState& viewModel, ThemeManager& theme, ToolCallRowFactory rows,
                                 QWidget* parent)
    : QWidget(parent), viewModel_(viewModel), theme_(theme), rowFactory_(std::move(rows)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 1, 0, 0);
    column->setSpacing(0);

    auto* header = new MessageRowButton(this);
    header->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    header->row()->setContentsMargins(16, 6, 16, 6);
    header->row()->setSpacing(8);
    header_ = header;
    ring_ = new ToolProgressRing(theme, header);
    header->addPart(ring_, 0, Qt::AlignVCenter);

    auto* texts = new QWidget(header);
    auto* textColumn = new QVBoxLayout(texts);
    textColumn->setContentsMargins(0, 0, 0, 0);
    textColumn->setSpacing(2);
    toolCount_ = MessageRowStyle::label(QString(), Typography::captionSmallSemibold(), texts);
    MessageRowStyle::setForeground(*toolCount_, Color::textPrimary().resolved(palette()));
    textColumn->addWidget(toolCount_);
    auto* labels = new QWidget(texts);
    auto* labelRow = new QHBoxLayout(labels);
    labelRow->setContentsMargins(0, 0, 0, 0);
    labelRow->setSpacing(3);
    QLabel* turning = MessageRowStyle::label(QStringLiteral("\u27F3"), Typography::micro(), nullptr);
    turning->setProperty("symbol", QStringLiteral("arrow.triangle.2.circlepath"));
    MessageRowStyle::setForeground(*turning, SystemColor::orange());
    runningPart_ = countPart(turning, runningLabel_, SystemColor::orange(), labels);
    const QColor green = Color::accentGreen().resolved(palette());
    donePart_ = countPart(glyph(QStringLiteral("checkmark.circle.fill"), green), doneLabel_, green, labels);
    failedPart_ = countPart(glyph(QStringLiteral("xmark.circle.fill"), SystemColor::red()), failedLabel_,
                            SystemColor::red(), labels);
    for (QWidget* part : {runningPart_, donePart_, failedPart_}) {
        labelRow->addWidget(part);
    }
    labelRow->addStretch(1);
    textColumn->addWidget(labels);
    header->addPart(texts, 1, Qt::AlignVCenter);

    QColor chevronColor = SystemColor::gray();
    chevronColor.setAlphaF(0.7F);
    chevron_ = glyph(QStringLiteral("chevron.right"), chevronColor);
    header->addPart(chevron_, 0, Qt::AlignVCenter);
    column->addWidget(header);

    rowsHost_ = new QWidget(this);
    rowsLayout_ = new QVBoxLayout(rowsHost_);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(0);
    column->addWidget(rowsHost_);

    connect(header, &QAbstractButton::clicked, this, [this] {
        setExpanded(!expanded_);
        Q_EMIT expandedChanged(expanded_);
    });
    connect(&viewModel_, &ChatViewState::activeToolCallsChanged, this, &RunningToolsBar::follow);
    follow();
}

void RunningToolsBar::setExpanded(bool expanded) {
    if (expanded == expanded_) {
        return;
    }
    expanded_ = expanded;
    follow();
}

QString RunningToolsBar::accessibilityLabel(const ToolRunCounts& counts) {
    return QStringLiteral("Toggle tool calls detail, %1 tools, %2 running, %3 done")
        .arg(counts.total)
        .arg(counts.running)
        .arg(counts.done);
}

void RunningToolsBar::follow() {
    const QList<ToolCallStatus>& calls = viewModel_.activeToolCalls();
    counts_ = ToolRunCounts::of(calls);
    const bool hasHeader = counts_.total > 1;
    header_->setVisible(hasHeader);
    if (hasHeader) {
        // The header exists only for two or more calls, so the plural always holds.
        toolCount_->setText(QString::number(counts_.total) + QStringLiteral(" tool") + QStringLiteral("s"));
        runningLabel_->setText(QString::number(counts_.running) + QStringLiteral(" running"));
        doneLabel_->setText(QString::number(counts_.done) + QStringLiteral(" done"));
        failedLabel_->setText(QString::number(counts_.failed) + QStringLiteral(" failed"));
        runningPart_->setVisible(counts_.running >= 1);
        donePart_->setVisible(counts_.done >= 1);
        failedPart_->setVisible(counts_.failed >= 1);
        ring_->setCounts(counts_);
        chevron_->setSymbol(expanded_ ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"));
        header_->setAccessibleName(accessibilityLabel(counts_));
    }
    const bool showRows = counts_.total < 2 || expanded_;
    layoutRows(showRows ? calls : QList<ToolCallStatus>());
    setVisible(!calls.isEmpty());
}

void RunningToolsBar::layoutRows(const QList<ToolCallStatus>& calls) {
    QList<QString> order;
    QHash<QString, QWidget*> kept;
    for (const ToolCallStatus& call : calls) {
        QWidget* row = rows_.take(call.id);
        if (row) {
            if (rowFactory_.update) {
                rowFactory_.update(row, call);
            }
        } else {
            row = rowFactory_.make(call, rowsHost_);
        }
        kept.insert(call.id, row);
        order.append(call.id);
    }
    qDeleteAll(rows_);
    rows_ = std::move(kept);
    if (order != rowOrder_) {
        for (qsizetype i = 0; i < order.size(); ++i) {
            QWidget* row = rows_.value(order[i]);
            rowsLayout_->removeWidget(row);
            rowsLayout_->insertWidget(static_cast<int>(i), row);
        }
        rowOrder_ = order;
    }
    rowsHost_->setVisible(!order.isEmpty());
}

QList<QWidget*> RunningToolsBar::visibleRows() const {
    QList<QWidget*> shown;
    for (const QString& id : rowOrder_) {
        shown.append(rows_.value(id));
    }
    return shown;
}

void RunningToolsBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const ThemePalette palette = theme_.palette();
    painter.fillRect(rect(), MessageRowStyle::resolve(palette.effectiveAccent().opacity(0.06F), *this));
    painter.fillRect(QRect(0, 0, width(), 1), MessageRowStyle::resolve(palette.borderCrisp(), *this));
}

} // namespace tolva

#include "moc_running_tools_bar.cpp"
