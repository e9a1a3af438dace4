/*
 * Draws one tool call as a rail with a status dot beside a body of text, badges and buttons, and
 * turns the call's raw fields into that text. Two paths update an entry: rebuild() makes a new
 * body when the name, the arguments or an open state changes, and showRun() adjusts the existing
 * body to the call's status, duration and result. rebuild() ends by calling showRun(), which hands
 * the result section to showResultSection(). A null widget pointer means the part is not shown,
 * and the update methods use that to decide whether to create or discard it. The static helpers
 * depend only on their arguments.
 */
#include "ui/chat/tool_timeline.h"

#include "core/graphemes.h"
#include "ui/chat/message_row_button.h"
#include "ui/chat/message_row_glyph.h"
#include "ui/chat/message_row_style.h"
#include "ui/kit/color.h"
#include "ui/kit/reveal_animator.h"
#include "ui/kit/spring_animation.h"
#include "ui/kit/theme_manager.h"
#include "ui/kit/typography.h"

#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <cmath>

namespace tolva {

namespace {

using Status = ToolCallStatus::ToolRunStatus;

// Both the rail's fixed width and the dot's diameter, in pixels; the connecting line starts at
// this height, just under the dot.
constexpr int kStepDot = 12;
// An upper limit: a short result takes less, a longer one scrolls inside its area.
constexpr int kResultHeight = 200;

// JSON as `jq -S .` writes it: two spaces per level, one member per line,
// keys sorted, empty containers on one line.
QString jsonString(const QString& text) {
    // Works on UTF-16 units, so the two halves of a surrogate pair are appended one after the
    // other and non-ASCII text comes through unescaped.
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '"':
            out += QStringLiteral("\\\"");
            break;
        case '\\':
            out += QStringLiteral("\\\\");
            break;
        case '\b':
            out += QStringLiteral("\\b");
            break;
        case '\f':
            out += QStringLiteral("\\f");
            break;
        case '\n':
            out += QStringLiteral("\\n");
            break;
        case '\r':
            out += QStringLiteral("\\r");
            break;
        case '\t':
            out += QStringLiteral("\\t");
            break;
        default:
            if (c.unicode() < 0x20 || c.unicode() == 0x7f) {
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            } else {
                out += c;
            }
        }
    }
    return out + u'"';
}

// Appends to out from wherever the current line stands: the caller has already written the indent
// or the key, so a nested container opens on its key's line. For {"b":[1],"a":{}} at depth 0, the
// members are indented by 2 spaces, the 1 inside b by 4, and the bracket closing b by 2. No
// newline follows the last character.
void writeJson(const QJsonValue& value, int depth, QString& out) {
    const QString indent(2 * (depth + 1), u' ');
    const QString closing(2 * depth, u' ');
    switch (value.type()) {
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        if (object.isEmpty()) {
            out += QStringLiteral("{}");
            return;
        }
        QStringList keys = object.keys();
        // The order is case-sensitive, by character code, so "Zed" comes before "alpha".
        keys.sort();
        out += QStringLiteral("{\n");
        for (qsizetype i = 0; i < keys.size(); ++i) {
            out += indent + jsonString(keys[i]) + QStringLiteral(": ");
            writeJson(object.value(keys[i]), depth + 1, out);
            // The comma goes between members only; the last one gets a bare newline so that the
            // closing brace starts its own line.
            out += i + 1 < keys.size() ? QStringLiteral(",\n") : QStringLiteral("\n");
        }
        out += closing + u'}';
        return;
    }
    case QJsonValue::Array: {
        const QJsonArray array = value.toArray();
        if (array.isEmpty()) {
            out += QStringLiteral("[]");
            return;
        }
        out += QStringLiteral("[\n");
        for (qsizetype i = 0; i < array.size(); ++i) {
            out += indent;
            writeJson(array.at(i), depth + 1, out);
            out += i + 1 < array.size() ? QStringLiteral(",\n") : QStringLiteral("\n");
        }
        out += closing + u']';
        return;
    }
    case QJsonValue::String:
        out += jsonString(value.toString());
        return;
    case QJsonValue::Double: {
        const double number = value.toDouble();
        // Uses the fewest digits that read back as the same double: 0.1 stays 0.1 and 5.0 becomes
        // 5.
        out += QString::number(number, 'g', QLocale::FloatingPointShortest);
        return;
    }
    case QJsonValue::Bool:
        out += value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        return;
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        out += QStringLiteral("null");
        return;
    }
}

// Empty, malformed or cut-off text gives nullopt, which callers take as a cue to fall back on the
// raw text.
std::optional<QJsonDocument> parsedArguments(const QString& arguments) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(arguments.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || document.isNull()) {
        return std::nullopt;
    }
    return document;
}

// A one-line label whose tail is cut to the width it gets.
class ElidedLabel final : public QLabel {
public:
    explicit ElidedLabel(QWidget* parent) : QLabel(parent) {
        // Arguments can hold angle brackets; as plain text they are shown literally and not taken
        // for rich text.
        setTextFormat(Qt::PlainText);
        // With an ignored width the layout does not ask for the text's own width, so a long line
        // cannot widen the entry, and setting a shorter text in elide() does not feed back into
        // the width.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    void setFullText(const QString& text) {
        // The uncut text is kept because every resize cuts it afresh; cutting what the label
        // already shows could never bring the tail back when it grows.
        full_ = text;
        elide();
    }
    const QString& fullText() const { return full_; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        elide();
    }

private:
    void elide() {
        QString line = full_;
        // Line breaks become spaces so that a multi-line command still takes one line.
        line.replace(u'\n', u' ');
        setText(fontMetrics().elidedText(line, Qt::ElideRight, std::max(width(), 1)));
    }
    QString full_;
};

} // namespace

// The dot and the line down to the next call; a running call's dot pulses
// while it is on screen.
class ToolTimelineEntry::Rail final : public QWidget {
public:
    Rail(ThemeManager& theme, QWidget* parent) : QWidget(parent), theme_(theme) {
        setFixedWidth(kStepDot);
        pulse_ = new QVariantAnimation(this);
        pulse_->setStartValue(0.0);
        pulse_->setEndValue(1.0);
        pulse_->setDuration(800);
        pulse_->setEasingCurve(QEasingCurve::InOutQuad);
        // Each step of the animation schedules a repaint, and paintEvent() reads the current value
        // from pulse_.
        connect(pulse_, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
        // Auto-reverse: each run ends by turning round.
        connect(pulse_, &QVariantAnimation::finished, this, [this] {
            pulse_->setDirection(pulse_->direction() == QAbstractAnimation::Forward
                                     ? QAbstractAnimation::Backward
                                     : QAbstractAnimation::Forward);
            pulse_->start();
        });
    }
    void set(Status status, bool hasLine) {
        status_ = status;
        hasLine_ = hasLine;
        followPulse();
        update();
    }
    bool hasLine() const { return hasLine_; }
    bool isPulsing() const { return pulse_->state() == QAbstractAnimation::Running; }

protected:
    void showEvent(QShowEvent* event) override {
        QWidget::showEvent(event);
        // The status may have been set while the rail was hidden, when followPulse() refuses to
        // start, so the pulse gets its chance here.
        followPulse();
    }
    void hideEvent(QHideEvent* event) override {
        QWidget::hideEvent(event);
        // Stopped directly, whatever the status, so that a running call scrolled or switched out
        // of view costs no timer ticks.
        pulse_->stop();
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const ThemePalette palette = theme_.palette();
        if (hasLine_) {
            QColor line = status_ == Status::completed ? theme_.resolve(Color::accentGreen())
                          : status_ == Status::failed  ? SystemColor::red()
                                                       : theme_.resolve(palette.borderCrisp());
            line.setAlphaF(line.alphaF() * 0.3F);
            // Centred under the dot: (12 - 2) / 2 puts the 2-pixel line at x = 5, and it runs from
            // y = 12 to the bottom of the rail.
            painter.fillRect(QRectF((kStepDot - 2) / 2.0, kStepDot, 2, height() - kStepDot), line);
        }
        const QColor color = statusColor(status_, theme_);
        const QRectF dot(0, 0, kStepDot, kStepDot);
        if (status_ == Status::pending) {
            QColor fill = color;
            fill.setAlphaF(color.alphaF() * 0.3F);
            QColor stroke = color;
            stroke.setAlphaF(color.alphaF() * 0.5F);
            painter.setPen(QPen(stroke, 1));
            painter.setBrush(fill);
            // The half-pixel inset keeps the 1-pixel outline within the 12 by 12 box, since a pen
            // is centred on its path. A pending dot has no mark, so painting ends here.
            painter.drawEllipse(dot.adjusted(0.5, 0.5, -0.5, -0.5));
            return;
        }
        painter.save();
        if (status_ == Status::running) {
            const double phase = pulse_->currentValue().toDouble();
            // At phase 0 the dot has its normal size and full opacity; at phase 1 it is 1.3 times
            // as large and half transparent.
            const double scale = 1.0 + 0.3 * phase;
            painter.setOpacity(1.0 - 0.5 * phase);
            // Moving the centre to the origin before scaling and back afterwards makes the dot
            // grow around its own centre and not from the top left corner.
            painter.translate(dot.center());
            painter.scale(scale, scale);
            painter.translate(-dot.center());
        }
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(dot);
        painter.restore();
        const QString mark = status_ == Status::completed   ? QStringLiteral("\u2713")
                             : status_ == Status::failed    ? QStringLiteral("\u2715")
                             : status_ == Status::cancelled ? QStringLiteral("\u2212")
                                                            : QString();
        if (!mark.isEmpty()) {
            painter.setPen(Qt::white);
            painter.setFont(MessageRowStyle::systemFont(6, QFont::Bold));
            painter.drawText(dot, Qt::AlignCenter, mark);
        }
    }

private:
    // The single place that starts the pulse: both conditions, running and visible, must hold, and
    // set() and showEvent() call it whenever one of them may have changed.
    void followPulse() {
        if (status_ == Status::running && isVisible()) {
            if (pulse_->state() != QAbstractAnimation::Running) {
                pulse_->start();
            }
        } else {
            pulse_->stop();
        }
    }

    ThemeManager& theme_;
    Status status_ = Status::pending;
    bool hasLine_ = false;
    QVariantAnimation* pulse_;
};

// Looks for each needle anywhere in the lower-cased name, row by row, so the row order decides
// when several match: "run_tests" contains both "run" and "test" and gets "terminal", from the
// earlier row.
QString ToolTimelineEntry::toolIcon(const QString& name) {
    // An aggregate, so the lists live as long as the table.
    struct Row {
        std::initializer_list<const char*> needles;
        const char* symbol;
    };
    static const Row table[] = {
        {{"read", "file"}, "doc.text"},
        {{"write", "edit"}, "pencil"},
        {{"run", "shell", "command"}, "terminal"},
        {{"search", "grep", "find"}, "magnifyingglass"},
        {{"git"}, "arrow.triangle.branch"},
        {{"web", "browser"}, "globe"},
        {{"docker"}, "shippingbox"},
        {{"test"}, "checkmark.diamond"},
        {{"build", "xcode"}, "hammer"},
        {{"delete", "remove"}, "trash"},
        {{"create", "mkdir"}, "folder.badge.plus"},
    };
    const QString lower = name.toLower();
    for (const auto& [needles, symbol] : table) {
        for (const char* needle : needles) {
            if (lower.contains(QLatin1String(needle))) {
                return QString::fromLatin1(symbol);
            }
        }
    }
    return QStringLiteral("gearshape");
}

QString ToolTimelineEntry::displayName(const QString& name) {
    // Skipping empty parts means that each piece has a first character to capitalise, and that
    // "__read__file" still gives "Read File". An empty name gives an empty string.
    QStringList pieces = QString(name).replace(u'_', u' ').split(u' ', Qt::SkipEmptyParts);
    for (QString& piece : pieces) {
        // Only the first letter changes; "getURL" becomes "GetURL".
        piece[0] = piece[0].toUpper();
    }
    return pieces.join(u' ');
}

std::optional<QString> ToolTimelineEntry::formattedDuration(const ToolCallStatus& call, Date now) {
    if (!call.startTime) {
        return std::nullopt;
    }
    // A call without an end is measured up to now, so its duration grows with each update.
    const double d = call.endTime.value_or(now).secondsSince(*call.startTime);
    // Also drops negative spans, as when the clock was set back after the start.
    if (!std::isfinite(d) || d < 0.1) {
        return std::nullopt;
    }
    if (d < 1) {
        return QString::asprintf("%.0fms", d * 1000);
    }
    if (d < 60) {
        return QString::asprintf("%.1fs", d);
    }
    // Rounded to whole seconds before the split, so 119.6 s reads 2m 0s, never 1m 60s.
    const double seconds = std::round(d);
    return QString::asprintf("%.0fm %.0fs", std::floor(seconds / 60), std::fmod(seconds, 60));
}

// Prefers a string "path", then "command", then "query", and otherwise shows the raw text. For
// {"path":"a.cpp","command":"ls"} it gives a.cpp. A path is returned whole, the other two are cut
// to 80 graphemes. The result can be empty, for instance for an empty path, and rebuild() then
// makes no argument button.
QString ToolTimelineEntry::argsSummary(const QString& arguments) {
    if (arguments.isEmpty()) {
        return {};
    }
    if (const auto document = parsedArguments(arguments); document && document->isObject()) {
        const QJsonObject object = document->object();
        if (const QJsonValue path = object.value(QStringLiteral("path")); path.isString()) {
            return path.toString();
        }
        for (const QString& key : {QStringLiteral("command"), QStringLiteral("query")}) {
            if (const QJsonValue value = object.value(key); value.isString()) {
                return Graphemes::prefix(value.toString(), 80);
            }
        }
    }
    if (Graphemes::count(arguments) <= kShortArguments) {
        return arguments;
    }
    // 57 graphemes and three dots make 60, the same length as the longest text shown uncut.
    return Graphemes::prefix(arguments, 57) + QStringLiteral("...");
}

QString ToolTimelineEntry::prettyArgs(const QString& arguments) {
    const auto document = parsedArguments(arguments);
    if (!document || !(document->isObject() || document->isArray())) {
        return arguments;
    }
    QString out;
    writeJson(document->isObject() ? QJsonValue(document->object()) : QJsonValue(document->array()), 0, out);
    return out;
}

QString ToolTimelineEntry::badgeText(const ToolCallStatus& call) {
    switch (call.status) {
    case Status::pending:
        return QStringLiteral("Queued");
    case Status::running:
        return call.currentStep.value_or(QStringLiteral("Running"));
    case Status::completed:
        return QStringLiteral("Done");
    case Status::failed:
        // How it ended: "Denied" and "Refused" are no failure of the tool's.
        return call.currentStep.value_or(QStringLiteral("Failed"));
    case Status::cancelled:
        break;
    }
    return QStringLiteral("Cancelled");
}

// Shared by the rail's dot, the icon, the badge, the spinner and the progress bar, which keeps
// them in one colour for a status.
QColor ToolTimelineEntry::statusColor(Status status, const ThemeManager& theme) {
    switch (status) {
    case Status::pending:
        return theme.resolve(theme.palette().textMuted());
    case Status::running:
        return theme.resolve(theme.palette().effectiveAccent());
    case Status::completed:
        return theme.resolve(Color::accentGreen());
    case Status::failed:
        return SystemColor::red();
    case Status::cancelled:
        break;
    }
    return SystemColor::orange();
}

// The entry keeps references to the theme and the clock, so both must outlive it. The open states
// passed in are applied by the first rebuild(), without an animation.
ToolTimelineEntry::ToolTimelineEntry(ToolCallStatus call, bool isLast, ThemeManager& theme,
                                     const Clock& clock, OpenStates open, QWidget* parent)
    : QWidget(parent), call_(std::move(call)), isLast_(isLast), theme_(theme), clock_(clock),
      isExpanded_(open.result), showFullArgs_(open.fullArguments) {
    setObjectName(QStringLiteral("ToolTimelineEntry"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    // The rail must exist before rebuild(), because showRun() sets its status. It lies outside the
    // body and so survives each rebuild.
    rail_ = new Rail(theme_, this);
    row->addWidget(rail_);
    rebuild();
}

ToolTimelineEntry::~ToolTimelineEntry() = default;

void ToolTimelineEntry::toggleArguments() {
    // Measures the raw arguments, not the summary, with the same limit that decides whether
    // rebuild() adds a chevron. Arguments of 61 graphemes can therefore be opened even when their
    // summary is a short path.
    if (Graphemes::count(call_.arguments) <= kShortArguments) {
        return;
    }
    showFullArgs_ = !showFullArgs_;
    rebuild();
    // The other form of the arguments comes in with the shared spring.
    if (argumentsText_) {
        // Hidden first so that the reveal starts from nothing; the label is new, made by the
        // rebuild just above.
        argumentsText_->hide();
        (new RevealAnimator(*argumentsText_, Anim::spring, {}))->setShown(true);
    }
}

void ToolTimelineEntry::toggleResult() {
    isExpanded_ = !isExpanded_;
    // The result moves out of sight upwards as it fades, and in the same way back.
    const RevealAnimator::Style movesAndFades{
        .grow = false, .moveFromTop = true, .scaleAnchor = std::nullopt};
    if (QWidget* area = body_ ? body_->findChild<QWidget*>(QStringLiteral("ResultArea")) : nullptr;
        area && !isExpanded_) {
        // Has to come before rebuild(), which discards the area that is seen leaving.
        RevealAnimator::playLeaving(*area, *this, Anim::spring, movesAndFades);
    }
    rebuild();
    // Looks again in the new body, since the earlier one and its area are already on their way
    // out. Without a result there is no area, and only the open state has changed.
    if (QWidget* area = body_->findChild<QWidget*>(QStringLiteral("ResultArea")); area && isExpanded_) {
        area->hide();
        (new RevealAnimator(*area, Anim::spring, movesAndFades))->setShown(true);
    }
}

namespace {

// Out of the layout at once, deleted once the event that may have come from it
// is done. It keeps its parent meanwhile: leaving it walks the window's whole
// focus chain.
template<typename W> void discard(W*& widget) {
    if (widget) {
        widget->hide();
        // A discarded widget stays a child until it is deleted, so its name is cleared to keep
        // findChild() from returning it in place of its successor.
        widget->setObjectName(QString());
        if (QLayout* layout = widget->parentWidget()->layout()) {
            layout->removeWidget(widget);
        }
        widget->deleteLater();
        // The caller's pointer is cleared at once, which tells the update methods that the part is
        // gone. A null pointer is accepted, so discard() can be called on every update.
        widget = nullptr;
    }
}

} // namespace

void ToolTimelineEntry::setCall(const ToolCallStatus& call, bool isLast) {
    // A call's name and arguments stay as its stream gave them; what its run
    // changes is updated in place, so a result arriving in a turn of hundreds
    // of calls builds a widget or two, not an entry.
    const bool samePrompt = call.name == call_.name && call.arguments == call_.arguments;
    call_ = call;
    isLast_ = isLast;
    if (samePrompt) {
        showRun();
    } else {
        rebuild();
    }
}

void ToolTimelineEntry::rebuild() {
    if (body_) {
        // Its buttons may be what asked for this; they go once their click is done.
        discard(body_);
    }
    // These all point into the old body. showRun() creates a part only when its pointer is null,
    // so a leftover pointer would make it update a widget that is about to be deleted.
    duration_ = nullptr;
    spinner_ = nullptr;
    arguments_ = nullptr;
    argumentsText_ = nullptr;
    progress_ = nullptr;
    resultButton_ = nullptr;
    resultArea_ = nullptr;
    result_ = nullptr;
    // Forgetting the shown result makes showResultSection() build the section again in the new
    // body.
    shownResultOf_.reset();

    const ThemePalette palette = theme_.palette();
    const QColor muted = theme_.resolve(palette.textMuted());
    body_ = new QWidget(this);
    column_ = new QVBoxLayout(body_);
    column_->setSpacing(3);

    header_ = new QHBoxLayout;
    header_->setSpacing(6);
    icon_ = new MessageRowGlyph(toolIcon(call_.name), 10, body_);
    icon_->setObjectName(QStringLiteral("ToolIcon"));
    icon_->setBold(true);
    header_->addWidget(icon_);
    name_ = MessageRowStyle::label(displayName(call_.name), Typography::captionSmallSemibold(), body_);
    MessageRowStyle::setForeground(*name_, theme_.resolve(palette.textPrimary()));
    header_->addWidget(name_);
    // The stretch pushes all that follows, the pill and the badge row, to the right edge.
    header_->addStretch(1);
    // A row of its own gives two fixed places for later inserts: the pill goes in front of this
    // row, the spinner at its start.
    badgeRow_ = new QHBoxLayout;
    badgeRow_->setSpacing(3);
    // Left empty here; showRun() fills in the text and colour.
    badge_ = MessageRowStyle::label(QString(), Typography::micro(), body_);
    badge_->setObjectName(QStringLiteral("StatusBadge"));
    badgeRow_->addWidget(badge_);
    header_->addLayout(badgeRow_);
    column_->addLayout(header_);

    const QString summary = argsSummary(call_.arguments);
    if (!summary.isEmpty()) {
        arguments_ = new MessageRowButton(body_);
        arguments_->setObjectName(QStringLiteral("ArgumentsButton"));
        arguments_->row()->setSpacing(3);
        if (showFullArgs_) {
            // The full form is an ordinary label; only the summary is an ElidedLabel, and
            // shownArguments() tells the two apart by that type.
            argumentsText_ = MessageRowStyle::label(prettyArgs(call_.arguments), Typography::codeMicro(),
                                                    arguments_, true);
        } else {
            auto* elided = new ElidedLabel(arguments_);
            elided->setFont(Typography::codeMicro());
            elided->setFullText(summary);
            argumentsText_ = elided;
        }
        MessageRowStyle::setForeground(*argumentsText_, muted);
        arguments_->addPart(argumentsText_, 1);
        if (Graphemes::count(call_.arguments) > kShortArguments) {
            auto* chevron = new MessageRowGlyph(
                showFullArgs_ ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down"), 7, arguments_);
            chevron->setObjectName(QStringLiteral("ArgumentsChevron"));
            chevron->setBold(true);
            QColor faint = muted;
            faint.setAlphaF(muted.alphaF() * 0.5F);
            chevron->setColor(faint);
            arguments_->addPart(chevron);
        }
        connect(arguments_, &QAbstractButton::clicked, this, &ToolTimelineEntry::toggleArguments);
        column_->addWidget(arguments_);
    }
    // Comes after the arguments because the progress bar's position depends on whether arguments_
    // exists.
    showRun();
    // The stretch gives the body all the width the rail leaves.
    static_cast<QHBoxLayout*>(layout())->addWidget(body_, 1);
}

void ToolTimelineEntry::showRun() {
    rail_->set(call_.status, !isLast_);
    // The gap to the next entry is a margin inside the body, so the rail beside it is as tall as
    // both and its line bridges the gap. The last entry has neither gap nor line.
    column_->setContentsMargins(0, 0, 0, isLast_ ? 0 : 10);
    const ThemePalette palette = theme_.palette();
    const QColor muted = theme_.resolve(palette.textMuted());
    const QColor status = statusColor(call_.status, theme_);
    icon_->setColor(status);
    const bool running = call_.status == Status::running;

    // The clock is read once per update, and the pill comes and goes with the result: a call
    // younger than 0.1 s has none yet.
    if (const auto duration = formattedDuration(call_, clock_.now())) {
        if (!duration_) {
            duration_ = MessageRowStyle::label(QString(), Typography::micro(), body_);
            duration_->setObjectName(QStringLiteral("DurationPill"));
            duration_->setContentsMargins(6, 2, 6, 2);
            duration_->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 7px;")
                                         .arg(muted.name(QColor::HexArgb),
                                              theme_.resolve(palette.bgElevated()).name(QColor::HexArgb)));
            header_->insertWidget(header_->indexOf(badgeRow_), duration_);
        }
        duration_->setText(*duration);
    } else {
        discard(duration_);
    }

    // Created on the first update that finds the call running and kept on later ones, so the
    // spinner is not replaced at each step.
    if (running && !spinner_) {
        spinner_ = new MessageRowGlyph(MessageRowGlyph::kSpinner, 10, body_);
        badgeRow_->insertWidget(0, spinner_);
    } else if (!running) {
        discard(spinner_);
    }
    if (spinner_) {
        spinner_->setColor(status);
    }
    badge_->setText(badgeText(call_));
    MessageRowStyle::setForeground(*badge_, status);

    if (running && !progress_) {
        auto* bar = new QProgressBar(body_);
        bar->setObjectName(QStringLiteral("RunningBar"));
        // An empty range makes QProgressBar show a busy indicator, as no share of the work is
        // known.
        bar->setRange(0, 0);
        bar->setTextVisible(false);
        bar->setFixedHeight(3);
        progress_ = bar;
        // Item 0 of the column is the header and item 1 the argument button if there is one, so
        // the bar lands below them and above the result section: at 2 with arguments, at 1
        // without.
        column_->insertWidget(arguments_ ? 2 : 1, bar);
    } else if (!running) {
        discard(progress_);
    }
    if (progress_) {
        QPalette barPalette = progress_->palette();
        barPalette.setColor(QPalette::Highlight, status);
        progress_->setPalette(barPalette);
    }
    showResultSection();
}

// Brings the result button and area in line with call_.result and isExpanded_. An open state is
// kept even when no result exists yet, so a result that arrives later appears already open.
void ToolTimelineEntry::showResultSection() {
    // An empty result counts as none, so it gets no button that would open onto nothing.
    const std::optional<QString> result =
        call_.result && !call_.result->isEmpty() ? call_.result : std::optional<QString>();
    // The section depends on the result and on whether it is open, nothing else.
    if (result == shownResultOf_ && (resultArea_ != nullptr) == (isExpanded_ && result)) {
        return;
    }
    discard(resultArea_);
    // The label lives inside the area and goes with it, so only the pointer needs clearing.
    result_ = nullptr;
    discard(resultButton_);
    shownResultOf_ = result;
    if (!result) {
        return;
    }
    const ThemePalette palette = theme_.palette();
    resultButton_ =
        new MessageRowButton(isExpanded_ ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"),
                             8, isExpanded_ ? QStringLiteral("Hide result") : QStringLiteral("Show result"),
                             Typography::micro(), 3, body_);
    resultButton_->setObjectName(QStringLiteral("ResultButton"));
    resultButton_->setContentColor(theme_.resolve(palette.textMuted()));
    connect(resultButton_, &QAbstractButton::clicked, this, &ToolTimelineEntry::toggleResult);
    column_->addWidget(resultButton_, 0, Qt::AlignLeft);
    if (!isExpanded_) {
        return;
    }
    auto* area = new QScrollArea(body_);
    area->setObjectName(QStringLiteral("ResultArea"));
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    area->setMaximumHeight(kResultHeight);
    area->setWidgetResizable(true);
    // Only the first 2000 graphemes go into the label, which bounds the layout work for a very
    // long result; shownResult() returns this cut text.
    result_ = MessageRowStyle::selectableLabel(Graphemes::prefix(*result, kResultCharacters),
                                               Typography::codeMicro(), area);
    result_->setContentsMargins(8, 8, 8, 8);
    result_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    MessageRowStyle::setForeground(*result_, theme_.resolve(palette.textSecondary()));
    area->setWidget(result_);
    area->setStyleSheet(
        QStringLiteral("#ResultArea { background: %1; border: 1px solid %2; border-radius: 4px; }")
            .arg(theme_.resolve(palette.bgElevated().opacity(0.5F)).name(QColor::HexArgb),
                 theme_.resolve(palette.borderSubtle()).name(QColor::HexArgb)));
    resultArea_ = area;
    column_->addWidget(area);
}

QString ToolTimelineEntry::shownArguments() const {
    if (!argumentsText_) {
        return {};
    }
    // The text() of an elided label may end in an ellipsis, so the uncut copy is returned in its
    // place.
    if (const auto* elided = dynamic_cast<const ElidedLabel*>(argumentsText_)) {
        return elided->fullText();
    }
    return argumentsText_->text();
}

bool ToolTimelineEntry::showsChevron() const {
    return arguments_ && arguments_->findChild<QWidget*>(QStringLiteral("ArgumentsChevron"));
}

bool ToolTimelineEntry::showsProgressBar() const {
    return progress_ != nullptr;
}

std::optional<QString> ToolTimelineEntry::shownResult() const {
    return result_ ? std::optional(result_->text()) : std::nullopt;
}

bool ToolTimelineEntry::railHasLine() const {
    return rail_->hasLine();
}

int ToolTimelineEntry::bodyBottomPadding() const {
    // Reads back the margin set by showRun(): 0 for the last entry, 10 for the others.
    return body_->layout()->contentsMargins().bottom();
}

} // namespace tolva

#include "moc_tool_timeline.cpp"
