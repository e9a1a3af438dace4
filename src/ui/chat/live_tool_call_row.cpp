/*
 * Shows one tool call as a row: a status badge, icon, name and elapsed time, with a step line, a
 * progress bar and an argument summary when the call has them. The static functions derive texts,
 * symbols and colours from the call. refresh() puts the texts and visibility into the children and
 * restyle() their colours; the constructor and setTool() run both, in that order, while a theme or
 * palette change needs restyle() alone. The bar's fill follows a separate animation, started on
 * first show and whenever progress changes.
 */
#include "ui/chat/live_tool_call_row.h"

#include "core/graphemes.h"
#include "ui/chat/message_row_glyph.h"
#include "ui/chat/message_row_style.h"
#include "ui/kit/color.h"
#include "ui/kit/theme_manager.h"
#include "ui/kit/transition.h"
#include "ui/kit/typography.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <array>
#include <cmath>

namespace tolva {

namespace {

// Tools that share an icon are listed together; unused name slots stay null. The
// table has static storage: a braced list nested in a pair would leave the lookup
// reading arrays that died with the expression that built them.
struct IconGroup {
    // Four slots are the limit for a group; a longer list does not compile until this size is
    // raised.
    std::array<const char*, 4> names;
    const char* symbol;
};

constexpr IconGroup kIconGroups[] = {
    {{"read_file", "batch_read_files"}, "doc.text"},
    {{"write_file", "append_file"}, "pencil"},
    {{"edit_file"}, "square.and.pencil"},
    {{"create_file", "create_directory"}, "doc.badge.plus"},
    {{"delete_file"}, "trash"},
    {{"compress_files", "extract_archive"}, "doc.zipper"},
    {{"list_directory", "tree_view"}, "folder"},
    {{"search_files", "which"}, "magnifyingglass"},
    {{"grep_search"}, "text.magnifyingglass"},
    {{"find_and_replace"}, "arrow.left.arrow.right"},
    {{"run_command", "run_background"}, "terminal"},
    {{"kill_process"}, "stop.circle"},
    {{"system_run"}, "terminal.fill"},
    {{"system_notify"}, "bell.fill"},
    {{"clipboard_read", "clipboard_write"}, "doc.on.clipboard"},
    {{"open_url", "read_url", "fetch_json", "download_file"}, "link"},
    {{"open_app"}, "app.badge"},
    {{"screen_snapshot"}, "rectangle.dashed.badge.record"},
    {{"screen_record"}, "record.circle"},
    {{"camera_snap"}, "camera.fill"},
    {{"window_list", "window_snapshot"}, "macwindow"},
    {{"web_search"}, "globe"},
    {{"view_code_outline"}, "chevron.left.forwardslash.chevron.right"},
};

const QHash<QString, QString>& toolIcons() {
    // Built at the first lookup and kept for the life of the program. Should a name be listed in
    // two groups, the later one would win, as insert() replaces.
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> icons;
        for (const IconGroup& group : kIconGroups) {
            for (const char* name : group.names) {
                if (name != nullptr) {
                    icons.insert(QString::fromLatin1(name), QString::fromLatin1(group.symbol));
                }
            }
        }
        return icons;
    }();
    return table;
}

// The colour depends on the widget it is resolved for, so it is worked out anew at each restyle
// rather than kept.
QColor secondaryText(const QWidget& widget) {
    return MessageRowStyle::resolve(Color::textSecondary().opacity(0.7F), widget);
}

} // namespace

// The track and fill of the percentage bar, half the height of a standard bar.
class EnhancedToolCallRow::ProgressLine final : public QWidget {
public:
    explicit ProgressLine(QWidget* parent) : QWidget(parent) {
        setFixedHeight(3);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    // The row writes these two fields directly and must call update() afterwards, since a plain
    // field does not repaint by itself.
    double value = 0;
    QColor color;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QColor track = color;
        track.setAlphaF(0.2F);
        MessageRowStyle::paintRoundedRect(painter, rect(), 1.5, track);
        QRectF filled = rect();
        // Clamped for drawing only: with 120 to fill, 0.25 gives 30 and 1.5 gives the full 120.
        filled.setWidth(filled.width() * std::clamp(value, 0.0, 1.0));
        if (filled.width() > 0) {
            MessageRowStyle::paintRoundedRect(painter, filled, 1.5, color);
        }
    }
};

QColor EnhancedToolCallRow::statusColor(ToolCallStatus::ToolRunStatus status) {
    using Status = ToolCallStatus::ToolRunStatus;
    switch (status) {
    case Status::pending:
        return SystemColor::orange();
    case Status::running:
        return SystemColor::blue();
    case Status::completed:
        return Color::accentGreen().baseColor();
    case Status::failed:
        return SystemColor::red();
    case Status::cancelled:
        return SystemColor::gray();
    }
    // Reached only by a value outside the enumeration, as every named status returns above.
    return SystemColor::gray();
}

QString EnhancedToolCallRow::statusSymbol(ToolCallStatus::ToolRunStatus status) {
    using Status = ToolCallStatus::ToolRunStatus;
    switch (status) {
    case Status::running:
        return MessageRowGlyph::kSpinner;
    case Status::completed:
        return QStringLiteral("checkmark.circle.fill");
    case Status::failed:
        return QStringLiteral("xmark.circle.fill");
    case Status::cancelled:
        return QStringLiteral("stop.circle.fill");
    case Status::pending:
        return QStringLiteral("clock");
    }
    return QStringLiteral("clock");
}

QString EnhancedToolCallRow::elapsedTime(const ToolCallStatus& tool, Date now) {
    // A call without a start time has no duration, and the empty text leaves its label blank.
    if (!tool.startTime) {
        return {};
    }
    // A finished call is measured to its end and so keeps its time; an unfinished one is measured
    // to `now`.
    const double elapsed = tool.endTime.value_or(now).secondsSince(*tool.startTime);
    // This also catches a negative span, as when the clock was set back after the start.
    if (elapsed < 1) {
        return QStringLiteral("< 1s");
    }
    if (elapsed < 60) {
        return QStringLiteral("%1s").arg(static_cast<qint64>(std::trunc(elapsed)));
    }
    // Both parts are cut, not rounded: 125.9 seconds give "2m 5s". There is no hour part, so 3725
    // seconds read "62m 5s".
    return QStringLiteral("%1m %2s")
        .arg(static_cast<qint64>(std::trunc(elapsed / 60)))
        .arg(static_cast<qint64>(std::trunc(std::fmod(elapsed, 60.0))));
}

QString EnhancedToolCallRow::toolIcon(const QString& name) {
    // A tool that is not in the table gets the general wrench and screwdriver.
    return toolIcons().value(name, QStringLiteral("wrench.and.screwdriver"));
}

QString EnhancedToolCallRow::displayName(const QString& name) {
    // Works on a copy, because replace() changes the string it is called on. "read_file" becomes
    // "Read File"; an empty piece between two underscores is kept and shows as a second space.
    QStringList words = QString(name).replace(u'_', u' ').split(u' ');
    for (QString& word : words) {
        if (!word.isEmpty()) {
            word = word.left(1).toUpper() + word.mid(1).toLower();
        }
    }
    return words.join(u' ');
}

QString EnhancedToolCallRow::toolArgSummary(const QString& arguments) {
    const QJsonDocument document = QJsonDocument::fromJson(arguments.toUtf8());
    // Text that is not a complete JSON object, such as arguments cut off halfway, is shown as it
    // stands.
    if (!document.isObject()) {
        return arguments;
    }
    const QJsonObject object = document.object();
    QStringList parts;
    if (const QJsonValue path = object.value(u"path"); path.isString()) {
        parts.append(QStringLiteral("path: ") + MessageRowText::lastPathComponent(path.toString()));
    }
    if (const QJsonValue command = object.value(u"command"); command.isString()) {
        // Only the part before the first space is kept: "git status" becomes "cmd: git".
        parts.append(QStringLiteral("cmd: ") + command.toString().section(u' ', 0, 0));
    }
    if (const QJsonValue query = object.value(u"query"); query.isString()) {
        parts.append(QStringLiteral("query: ") + Graphemes::prefix(query.toString(), 30));
    }
    // An object with none of the three keys as a string falls back to the raw text, so the box is
    // not left empty.
    return parts.isEmpty() ? arguments : parts.join(QStringLiteral(" \u2022 "));
}

std::optional<QString> EnhancedToolCallRow::stepCounter(const ToolCallStatus& tool) {
    // A call of a single step needs no counter; step 3 of 7 gives "(3/7)".
    if (tool.totalSteps < 2) {
        return std::nullopt;
    }
    return QStringLiteral("(%1/%2)").arg(tool.currentStepNumber).arg(tool.totalSteps);
}

QString EnhancedToolCallRow::percentText(double progress) {
    // Cut, not rounded, so 0.999 still reads "99%" and "100%" waits for the end. The value is not
    // clamped here, unlike the bar's: 1.5 reads "150%".
    return QStringLiteral("%1%").arg(static_cast<qint64>(std::trunc(progress * 100)));
}

EnhancedToolCallRow::EnhancedToolCallRow(ToolCallStatus tool, ThemeManager& theme, Clock& clock,
                                         QWidget* parent)
    : QWidget(parent), tool_(std::move(tool)), theme_(theme), clock_(clock),
      progressAnimation_(
          new Transition(std::chrono::duration_cast<std::chrono::milliseconds>(kProgressAnimation),
                         Transition::Curve::easeInOut, this)) {
    setObjectName(QStringLiteral("EnhancedToolCallRow"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The handler uses bar_, which is created further down, so the animation must not be started
    // before the constructor has got there.
    connect(progressAnimation_, &Transition::valueChanged, this, [this](double value) {
        animatedProgress_ = value;
        bar_->value = animatedProgress_;
        bar_->update();
    });

    // This becomes the row's own layout, and addArgumentsLabel() relies on it being a QVBoxLayout.
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(16, 6, 16, 6);
    stack->setSpacing(4);

    auto* header = new QHBoxLayout();
    header->setSpacing(8);
    badge_ = new MessageRowGlyph(statusSymbol(tool_.status), 10, this);
    badge_->setBold(true);
    header->addWidget(badge_, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    auto* titleRow = new QHBoxLayout();
    titleRow->setSpacing(6);
    icon_ = new MessageRowGlyph(toolIcon(tool_.name), Typography::captionSmallSemibold().pixelSize(), this);
    icon_->setBold(true);
    name_ = MessageRowStyle::label(displayName(tool_.name), Typography::captionSmallSemibold(), this);
    name_->setObjectName(QStringLiteral("ToolCallName"));
    elapsed_ = MessageRowStyle::label(QString(), Typography::micro(), this);
    elapsed_->setObjectName(QStringLiteral("ToolCallElapsed"));
    titleRow->addWidget(icon_);
    titleRow->addWidget(name_);
    titleRow->addStretch(1);
    titleRow->addWidget(elapsed_);
    texts->addLayout(titleRow);

    stepRow_ = new QWidget(this);
    auto* stepLayout = new QHBoxLayout(stepRow_);
    stepLayout->setContentsMargins(0, 0, 0, 0);
    stepLayout->setSpacing(6);
    step_ = MessageRowStyle::label(QString(), Typography::micro(), stepRow_);
    counter_ = MessageRowStyle::label(QString(), Typography::micro(), stepRow_);
    stepLayout->addWidget(step_);
    stepLayout->addWidget(counter_);
    stepLayout->addStretch(1);
    texts->addWidget(stepRow_);
    header->addLayout(texts, 1);
    stack->addLayout(header);

    barRow_ = new QWidget(this);
    auto* barLayout = new QHBoxLayout(barRow_);
    barLayout->setContentsMargins(0, 0, 0, 0);
    barLayout->setSpacing(4);
    bar_ = new ProgressLine(barRow_);
    percent_ = MessageRowStyle::label(QString(), Typography::micro(), barRow_);
    barLayout->addWidget(bar_, 1, Qt::AlignVCenter);
    barLayout->addWidget(percent_);
    stack->addWidget(barRow_);

    if (!tool_.arguments.isEmpty()) {
        addArgumentsLabel();
    }

    // Needs all the children in place: the labels were made without text or colour, and these two
    // calls supply both.
    refresh();
    restyle();
    connect(&theme_, &ThemeManager::changed, this, &EnhancedToolCallRow::restyle);
}

EnhancedToolCallRow::~EnhancedToolCallRow() = default;

// Two lines at most, in a padded box.
void EnhancedToolCallRow::addArgumentsLabel() {
    // The box starts empty and uncoloured, so whoever calls this must run refresh() and restyle()
    // afterwards. It goes to the end of the stack, below the bar.
    arguments_ = MessageRowStyle::label(QString(), Typography::codeSmall(), this, true);
    arguments_->setObjectName(QStringLiteral("ToolCallArguments"));
    arguments_->setMargin(3);
    // Without this the background colour that restyle() puts in the palette would not be painted.
    arguments_->setAutoFillBackground(true);
    // Two lines, the margin of 3 above and below, and one spare pixel: a line spacing of 15 allows
    // 37.
    arguments_->setMaximumHeight(arguments_->fontMetrics().lineSpacing() * 2 + 7);
    static_cast<QVBoxLayout*>(layout())->addWidget(arguments_);
}

QLabel* EnhancedToolCallRow::stepLabel() const {
    // isHidden() tells what refresh() chose, even while the row itself is not on screen;
    // isVisible() would be false then.
    return stepRow_->isHidden() ? nullptr : step_;
}

QLabel* EnhancedToolCallRow::stepCounterLabel() const {
    // Both are asked because hiding the step row does not mark the counter inside it as hidden.
    return stepRow_->isHidden() || counter_->isHidden() ? nullptr : counter_;
}

QWidget* EnhancedToolCallRow::progressBar() const {
    return barRow_->isHidden() ? nullptr : bar_;
}

QLabel* EnhancedToolCallRow::percentLabel() const {
    return barRow_->isHidden() ? nullptr : percent_;
}

void EnhancedToolCallRow::setTool(const ToolCallStatus& tool) {
    // Both comparisons need the old call and so must come before the assignment.
    const bool progressChanged = tool.progress != tool_.progress;
    const bool argumentsAppeared = tool_.arguments.isEmpty() != tool.arguments.isEmpty();
    tool_ = tool;
    if (argumentsAppeared) {
        // The summary box exists only for calls with arguments.
        if (arguments_) {
            delete arguments_;
            // refresh() and restyle() test this pointer, so it must not go on pointing to the
            // deleted label.
            arguments_ = nullptr;
        } else {
            addArgumentsLabel();
        }
    }
    refresh();
    restyle();
    // Started only on a real change, so an update of some other part of the call does not restart
    // the glide.
    if (progressChanged) {
        animateProgress();
    }
}

void EnhancedToolCallRow::refresh() {
    badge_->setSymbol(statusSymbol(tool_.status));
    icon_->setSymbol(toolIcon(tool_.name));
    name_->setText(displayName(tool_.name));
    // The clock is read here and nowhere else in the row, so the time shown for a running call is
    // that of the latest refresh.
    elapsed_->setText(elapsedTime(tool_, clock_.now()));

    // Hiding the row takes the counter with it, so a call without a current step shows no counter
    // even when it has several steps.
    stepRow_->setVisible(tool_.currentStep.has_value());
    step_->setText(tool_.currentStep.value_or(QString()));
    const std::optional<QString> counter = stepCounter(tool_);
    counter_->setVisible(counter.has_value());
    counter_->setText(counter.value_or(QString()));

    // The bar and its percentage belong to running calls of two or more steps; they go as soon as
    // the status changes.
    barRow_->setVisible(tool_.status == ToolCallStatus::ToolRunStatus::running && tool_.totalSteps > 1);
    // The text shows the new value at once; only the bar glides.
    percent_->setText(percentText(tool_.progress));
    if (arguments_) {
        arguments_->setText(toolArgSummary(tool_.arguments));
    }
}

void EnhancedToolCallRow::restyle() {
    const ThemePalette palette = theme_.palette();
    const QColor status = statusColor(tool_.status);
    QColor ring = status;
    ring.setAlphaF(0.3F);
    badge_->setColor(tool_.status == ToolCallStatus::ToolRunStatus::running ? SystemColor::blue() : status);
    badge_->setCircle(20, std::nullopt, ring, 2);
    icon_->setColor(MessageRowStyle::resolve(palette.effectiveAccentLightVariant(), *this));
    MessageRowStyle::setForeground(*name_, MessageRowStyle::resolve(Color::textPrimary(), *this));
    MessageRowStyle::setForeground(*elapsed_, secondaryText(*this));
    MessageRowStyle::setForeground(*step_, status);
    MessageRowStyle::setForeground(*counter_, secondaryText(*this));
    // The bar derives its paler track from this same colour, so setting one value recolours both
    // parts.
    bar_->color = status;
    bar_->update();
    MessageRowStyle::setForeground(*percent_, secondaryText(*this));
    if (arguments_) {
        QPalette colours = arguments_->palette();
        colours.setColor(QPalette::WindowText, secondaryText(*this));
        colours.setColor(QPalette::Window, MessageRowStyle::resolve(palette.bgDark().opacity(0.5F), *this));
        arguments_->setPalette(colours);
    }
    update();
}

void EnhancedToolCallRow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The colours were resolved against this widget, so a new palette makes them stale. restyle()
    // must not set the row's own palette, or it could bring this event back.
    if (event->type() == QEvent::PaletteChange) {
        restyle();
    }
}

void EnhancedToolCallRow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The bar glides to its value the first time the row appears; showing the row again after
    // hiding it does not replay this.
    if (!shownOnce_) {
        shownOnce_ = true;
        animateProgress();
    }
}

void EnhancedToolCallRow::animateProgress() {
    // Aims at the stored call's progress, so setTool() has to assign the new call before it comes
    // here.
    progressAnimation_->animateTo(tool_.progress);
}

void EnhancedToolCallRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The card colour is looked up at each paint, which is why restyle() ends with update() and
    // keeps no colour for it.
    MessageRowStyle::paintRoundedRect(
        painter, rect(), 4, MessageRowStyle::resolve(theme_.palette().bgCard().opacity(0.5F), *this));
}

} // namespace tolva

#include "moc_live_tool_call_row.cpp"
