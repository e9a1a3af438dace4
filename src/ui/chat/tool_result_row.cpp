/*
 * Draws a tool's answer as a one-line header that a click opens into a detail, either a short list
 * of compiler diagnostics or the plain output with a copy button. The constructor builds the
 * header and, if the shared state says expanded, the detail, then colours the header. Toggling
 * flips that shared state and builds or deletes the detail, so the detail pointers are null while
 * the row is closed. A theme or palette change recolours the header and rebuilds an open detail.
 * Tool names are matched by lower-cased substrings, both for the icon and for deciding whether to
 * look for diagnostics.
 */
#include "ui/chat/tool_result_row.h"

#include "ui/chat/message_row_button.h"
#include "ui/chat/message_row_glyph.h"
#include "ui/chat/message_row_style.h"
#include "ui/kit/color.h"
#include "ui/kit/reveal_animator.h"
#include "ui/kit/theme_manager.h"
#include "ui/kit/typography.h"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QRegularExpression>
#include <QTextEdit>
#include <QVBoxLayout>
#include <array>
#include <cmath>

namespace tolva {

namespace {

// Keys must be lower case, because they are looked up in a lower-cased name. Unused places hold
// nullptr, which the lookup skips. Rule order matters: "run_tests" holds both "run" and "test" and
// gets "terminal", since that rule stands before the one for "test".
struct IconRule {
    std::array<const char16_t*, 3> keys;
    const char* symbol;
};

// In order: the first rule with a key in the name wins.
constexpr std::array kIconRules = {
    IconRule{{u"read", u"file", nullptr}, "doc.text"},
    IconRule{{u"write", u"edit", u"create"}, "square.and.pencil"},
    IconRule{{u"delete", nullptr, nullptr}, "trash"},
    IconRule{{u"search", u"grep", u"find"}, "magnifyingglass"},
    IconRule{{u"command", u"run", u"shell"}, "terminal"},
    IconRule{{u"git", nullptr, nullptr}, "arrow.triangle.branch"},
    IconRule{{u"list", u"tree", u"directory"}, "folder"},
    IconRule{{u"web", u"url", u"fetch"}, "globe"},
    IconRule{{u"test", nullptr, nullptr}, "checkmark.circle"},
    IconRule{{u"clipboard", nullptr, nullptr}, "doc.on.clipboard"},
    IconRule{{u"screen", u"window", nullptr}, "macwindow"},
};

const QString kFallbackIcon = QStringLiteral("wrench");

// Point sizes for the output box; small and large are 0.92 and 1.12 times the medium 11.
double outputFontSize(AppContentSize size) {
    switch (size) {
    case AppContentSize::small:
        return 10.12;
    case AppContentSize::medium:
        return 11;
    case AppContentSize::large:
        return 12.32;
    }
    // Reached only by a value outside the three enumerators. Having no default case lets a
    // compiler warn when an enumerator is added and not handled above.
    return 11;
}

// The symbol points at a string literal, so it stays valid for the whole run and needs no owner.
struct SeverityLook {
    const char* symbol;
    QColor color;
};

SeverityLook severityLook(ToolResultDiagnostic::Severity severity) {
    switch (severity) {
    case ToolResultDiagnostic::Severity::error:
        return {"xmark.circle.fill", SystemColor::red()};
    case ToolResultDiagnostic::Severity::warning:
        return {"exclamationmark.triangle.fill", SystemColor::orange()};
    case ToolResultDiagnostic::Severity::note:
        return {"info.circle.fill", QColor::fromRgbF(0.3F, 0.6F, 1.0F)};
    }
    // A value outside the enumerators is drawn like an error.
    return {"xmark.circle.fill", SystemColor::red()};
}

// The output box pads its text inside the scrolling area.
class OutputBox final : public QTextEdit {
public:
    // setViewportMargins is protected in Qt, which is why a subclass is needed to call it. The 4
    // above and 4 below are the 8 that fitOutputBox adds to the text height, so change both
    // together.
    explicit OutputBox(QWidget* parent) : QTextEdit(parent) { setViewportMargins(8, 4, 8, 4); }
};

} // namespace

QList<ToolResultDiagnostic> parseCompilerDiagnostics(const QString& output) {
    // The file part is lazy yet must be followed by two numbers, so a colon inside the path does
    // no harm: "C:\a.cpp:3:5: note: x" gives "C:\a.cpp". Being static, the expression is made once
    // and shared by later calls.
    static const QRegularExpression line(QStringLiteral(R"(^(.+?):(\d+):(\d+): (error|warning|note): (.*)$)"),
                                         QRegularExpression::UseUnicodePropertiesOption);
    QList<ToolResultDiagnostic> diagnostics;
    for (const QStringView piece : QStringView(output).split(u'\n')) {
        // Trimming drops indentation and the carriage return that a CRLF line end leaves behind
        // after the split.
        const QRegularExpressionMatch match = line.match(piece.trimmed());
        if (!match.hasMatch()) {
            continue;
        }
        const QString kind = match.captured(4);
        diagnostics.append({
            .file = match.captured(1),
            .line = match.captured(2).toInt(),
            .message = match.captured(5),
            .severity = kind == u"error"     ? ToolResultDiagnostic::Severity::error
                        : kind == u"warning" ? ToolResultDiagnostic::Severity::warning
                                             : ToolResultDiagnostic::Severity::note,
        });
    }
    return diagnostics;
}

// Tries the rules in table order and returns at the first key found, so a name that fits several
// rules takes the earliest.
QString ToolResultRow::toolIcon(const std::optional<QString>& toolName) {
    if (!toolName) {
        return kFallbackIcon;
    }
    const QString name = toolName->toLower();
    for (const IconRule& rule : kIconRules) {
        for (const char16_t* key : rule.keys) {
            if (key && name.contains(QStringView(key))) {
                return QString::fromLatin1(rule.symbol);
            }
        }
    }
    return kFallbackIcon;
}

// A stored outcome overrides the wording: content "0 errors" with a successful outcome is no
// failure, while the same text without an outcome counts as one because it contains "error".
bool ToolResultRow::isFailure(const Message& message) {
    return message.toolOutcome ? !isSuccess(*message.toolOutcome) : isFailure(message.content);
}

bool ToolResultRow::isFailure(const QString& content) {
    const QString lowered = content.toLower();
    return lowered.contains(u"error") || lowered.contains(u"failed") || lowered.contains(u"not found");
}

// Decides whether buildDetail runs the parser. The match is a loose substring test, and a tool
// matched by chance loses little: output without diagnostics is still shown as plain text.
bool ToolResultRow::isBuildTool(const std::optional<QString>& toolName) {
    if (!toolName) {
        return false;
    }
    const QString name = toolName->toLower();
    return name.contains(u"command") || name.contains(u"run") || name.contains(u"shell") ||
           name.contains(u"build");
}

// An empty name is treated like a missing one. Otherwise the replacement works on a copy, so
// "read_file" is shown as "read file" and toolName_ keeps its underscore.
QString ToolResultRow::toolLabel(const std::optional<QString>& toolName) {
    if (!toolName || toolName->isEmpty()) {
        return kUnnamedToolLabel;
    }
    QString label = *toolName;
    return label.replace(u'_', u' ');
}

// Empty content counts as one line, and a final line feed adds one: "a\n" gives 2.
qsizetype ToolResultRow::lineCount(const QString& content) {
    return content.count(u'\n') + 1;
}

ToolResultRow::ToolResultRow(ThemeManager& theme, Message message, std::optional<QString> toolName,
                             std::optional<QString> argSummary, std::shared_ptr<ToolResultRowState> state,
                             ToolResultRowServices services, QWidget* parent)
    : QWidget(parent), theme_(theme), message_(std::move(message)), toolName_(std::move(toolName)),
      argSummary_(std::move(argSummary)),
      state_(state ? std::move(state) : std::make_shared<ToolResultRowState>()),
      services_(std::move(services)), failed_(isFailure(message_)), column_(new QVBoxLayout(this)) {
    // failed_ was computed from message_ in the initialiser list, which works because message_ is
    // declared before failed_; keep that order in the class. A caller that passes in the same
    // state again gets the row back open or closed as it was, and a null state is replaced by a
    // fresh one, so state_ can be dereferenced freely.
    setObjectName(QStringLiteral("ToolResultRow"));
    column_->setContentsMargins(16, 1, 16, 1);
    column_->setSpacing(0);
    buildHeader();
    if (state_->isExpanded) {
        buildDetail();
    }
    // Must follow buildHeader, since restyle uses the badge, chip and chevron without null checks.
    restyle();
    connect(&theme_, &ThemeManager::changed, this, &ToolResultRow::themeChanged);
}

void ToolResultRow::themeChanged() {
    restyle();
    if (detail_) {
        // The detail's colours and code font follow the theme; it is cheap to
        // make again and holds no state of its own.
        delete detail_;
        // The deleted detail owned the button and the box. Their pointers are reset before
        // rebuilding because the diagnostics branch sets neither of them.
        detail_ = nullptr;
        copyButton_ = nullptr;
        outputBox_ = nullptr;
        buildDetail();
    }
}

// Adaptive colours resolve against the window's appearance.
void ToolResultRow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        themeChanged();
    }
}

ToolResultRow::~ToolResultRow() = default;

// Defined here because turning a MessageRowButton pointer into a QAbstractButton pointer needs the
// full class, which the header only forward declares. The same holds for copyButton.
QAbstractButton* ToolResultRow::headerButton() const {
    return header_;
}

QAbstractButton* ToolResultRow::copyButton() const {
    return copyButton_;
}

// Parts are added in reading order. The argument and line count labels are optional and stay null
// when left out, which restyle checks.
void ToolResultRow::buildHeader() {
    header_ = new MessageRowButton(this);
    header_->setObjectName(QStringLiteral("ToolResultHeader"));
    header_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    header_->row()->setContentsMargins(0, 4, 0, 4);
    header_->row()->setSpacing(6);
    header_->setAccessibleName(toolLabel(toolName_));

    badge_ = new MessageRowGlyph(failed_ ? QStringLiteral("xmark") : QStringLiteral("checkmark"), 9, header_);
    badge_->setBold(true);
    header_->addPart(badge_, 0, Qt::AlignVCenter);

    chip_ = new MessageRowButton(toolIcon(toolName_), 10, toolLabel(toolName_),
                                 Typography::captionSmallSemibold(), 3, header_);
    chip_->setObjectName(QStringLiteral("ToolChip"));
    chip_->row()->setContentsMargins(6, 3, 6, 3);
    chip_->glyph()->setBold(true);
    header_->addPart(chip_, 0, Qt::AlignVCenter);

    if (argSummary_ && !argSummary_->isEmpty()) {
        argLabel_ = MessageRowStyle::label(*argSummary_, Typography::codeSmall(), header_);
        argLabel_->setObjectName(QStringLiteral("ToolArgSummary"));
        // Ignored width lets a long argument shrink with the row instead of forcing the row to be
        // as wide as its text.
        argLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        header_->addPart(argLabel_, 1, Qt::AlignVCenter);
    } else {
        // Without an argument label, the stretch takes up the free width, so the line count and
        // chevron stay at the far end.
        header_->row()->addStretch(1);
    }

    const qsizetype lines = lineCount(message_.content);
    if (lines >= 2) {
        lineCountLabel_ =
            MessageRowStyle::label(QStringLiteral("%1 lines").arg(lines), Typography::micro(), header_);
        lineCountLabel_->setObjectName(QStringLiteral("ToolLineCount"));
        header_->addPart(lineCountLabel_, 0, Qt::AlignVCenter);
    }
    chevron_ = new MessageRowGlyph(
        state_->isExpanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"), 8, header_);
    chevron_->setBold(true);
    header_->addPart(chevron_, 0, Qt::AlignVCenter);

    column_->addWidget(header_);
    connect(header_, &QAbstractButton::clicked, this, &ToolResultRow::toggleExpanded);
}

void ToolResultRow::toggleExpanded() {
    // Keeps the rule that detail_ exists exactly while the state is expanded. The closing branch
    // uses detail_ without a null check, so the flag should not be changed behind the row's back.
    state_->isExpanded = !state_->isExpanded;
    chevron_->setSymbol(state_->isExpanded ? QStringLiteral("chevron.down")
                                           : QStringLiteral("chevron.right"));
    // The detail fades in and out over 0.15 s, easing in and out; it takes its
    // room at once, so it can be used while it fades in.
    const RevealAnimator::Timed timing{Transition::Curve::easeInOut, kExpandDuration, kExpandDuration};
    const RevealAnimator::Style opens{};
    if (state_->isExpanded) {
        buildDetail();
        // buildDetail leaves the detail shown; hiding it first gives the animator a hidden widget
        // to reveal.
        detail_->hide();
        (new RevealAnimator(*detail_, timing.curve, timing.show, timing.hide, opens))->setShown(true);
    } else {
        // Its picture leaves in its room as that closes.
        RevealAnimator::playLeaving(*detail_, *this, timing, {.grow = true});
        // Comes after playLeaving, which needs the living widget. The resets that follow matter
        // because fitOutputBox, restyleCopyButton and the public getters rely on null for a closed
        // detail.
        delete detail_;
        detail_ = nullptr;
        copyButton_ = nullptr;
        outputBox_ = nullptr;
        shownDiagnostics_.clear();
    }
}

void ToolResultRow::buildDetail() {
    // Only an opened build tool's row reads its output for diagnostics.
    const QList<ToolResultDiagnostic> diagnostics = isBuildTool(toolName_) && services_.parseDiagnostics
                                                        ? services_.parseDiagnostics(message_.content)
                                                        : QList<ToolResultDiagnostic>();
    // An empty parser function or a tool that is no build tool leaves the list empty, and so leads
    // to the raw output below.
    detail_ = new QWidget(this);
    detail_->setObjectName(QStringLiteral("ToolResultDetail"));
    column_->addWidget(detail_);
    if (!diagnostics.isEmpty()) {
        buildDiagnostics(diagnostics);
    } else {
        buildRawOutput();
    }
    // Qt keeps a child added to an already visible parent hidden until it is shown.
    detail_->show();
}

void ToolResultRow::buildDiagnostics(const QList<ToolResultDiagnostic>& diagnostics) {
    const ThemePalette palette = theme_.palette();
    auto* list = new QVBoxLayout(detail_);
    list->setContentsMargins(0, 4, 0, 4);
    list->setSpacing(4);
    // The minimum is needed because first() requires a count within the list. With 12 diagnostics,
    // ten are drawn and the closing label reads "… and 2 more".
    shownDiagnostics_ = diagnostics.first(std::min<qsizetype>(diagnostics.size(), kMaximumDiagnostics));
    for (const ToolResultDiagnostic& diagnostic : shownDiagnostics_) {
        auto* line = new QWidget(detail_);
        line->setObjectName(QStringLiteral("DiagnosticLine"));
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(8, 1, 8, 1);
        row->setSpacing(6);
        const SeverityLook look = severityLook(diagnostic.severity);
        auto* symbol = new MessageRowGlyph(QString::fromLatin1(look.symbol), 10, line);
        symbol->setColor(look.color);
        // One width for the three symbols keeps the messages aligned under each other.
        symbol->setFixedWidth(14);
        symbol->setContentsMargins(0, 2, 0, 0);
        row->addWidget(symbol, 0, Qt::AlignTop);

        auto* texts = new QVBoxLayout();
        texts->setSpacing(1);
        QLabel* message =
            MessageRowStyle::label(diagnostic.message, Typography::captionSmallMedium(), line, true);
        MessageRowStyle::setForeground(*message, MessageRowStyle::resolve(palette.textPrimary(), *this));
        texts->addWidget(message);
        auto* place = new QHBoxLayout();
        place->setSpacing(4);
        QLabel* file = MessageRowStyle::label(MessageRowText::lastPathComponent(diagnostic.file),
                                              Typography::codeMicro(), line);
        MessageRowStyle::setForeground(*file, MessageRowStyle::resolve(palette.effectiveAccent(), *this));
        QLabel* number =
            MessageRowStyle::label(QStringLiteral(":%1").arg(diagnostic.line), Typography::codeMicro(), line);
        MessageRowStyle::setForeground(*number, MessageRowStyle::resolve(palette.textMuted(), *this));
        place->addWidget(file);
        place->addWidget(number);
        place->addStretch(1);
        texts->addLayout(place);
        row->addLayout(texts, 1);
        list->addWidget(line);
    }
    if (diagnostics.size() > kMaximumDiagnostics) {
        QLabel* more = MessageRowStyle::label(
            QStringLiteral("\u2026 and %1 more").arg(diagnostics.size() - kMaximumDiagnostics),
            Typography::micro(), detail_);
        more->setObjectName(QStringLiteral("DiagnosticsOverflow"));
        more->setContentsMargins(8, 0, 8, 0);
        MessageRowStyle::setForeground(*more, MessageRowStyle::resolve(palette.textMuted(), *this));
        list->addWidget(more);
    }
}

void ToolResultRow::buildRawOutput() {
    const ThemePalette palette = theme_.palette();
    auto* column = new QVBoxLayout(detail_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    copyButton_ = new MessageRowButton(QStringLiteral("doc.on.doc"), 9, QStringLiteral("Copy"),
                                       Typography::micro(), 3, detail_);
    copyButton_->setObjectName(QStringLiteral("ToolResultCopy"));
    copyButton_->row()->setContentsMargins(6, 1, 6, 1);
    connect(copyButton_, &QAbstractButton::clicked, this, &ToolResultRow::copyResult);
    column->addWidget(copyButton_, 0, Qt::AlignRight);
    // Picks up copiedResult_, so a button rebuilt while the confirmation is running still reads
    // "Copied".
    restyleCopyButton();

    outputBox_ = new OutputBox(detail_);
    outputBox_->setObjectName(QStringLiteral("ToolResultOutput"));
    outputBox_->setReadOnly(true);
    outputBox_->setAcceptRichText(false);
    outputBox_->setFrameShape(QFrame::NoFrame);
    outputBox_->setLineWrapMode(QTextEdit::WidgetWidth);
    outputBox_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outputBox_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    outputBox_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    outputBox_->setFont(
        Typography::resolveCodeFont(outputFontSize(theme_.contentSize()), services_.defaults));
    // Qt gives a document a margin of its own, which would add to the padding set by OutputBox.
    outputBox_->document()->setDocumentMargin(0);
    QPalette colours = outputBox_->palette();
    colours.setColor(QPalette::Base, Qt::transparent);
    colours.setColor(QPalette::Text, MessageRowStyle::resolve(palette.textSecondary(), *this));
    outputBox_->setPalette(colours);
    outputBox_->viewport()->setAutoFillBackground(false);
    outputBox_->setPlainText(message_.content);
    outputBox_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A new width wraps the text differently, so the box's resize events must lead to a new
    // height.
    outputBox_->installEventFilter(this);
    connect(outputBox_->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &ToolResultRow::fitOutputBox);
    column->addWidget(outputBox_);
    // The text was set before the size signal was connected, so the first fit has to be asked for.
    fitOutputBox();
}

// As tall as the text, up to the cap; beyond it the box scrolls by itself.
void ToolResultRow::fitOutputBox() {
    if (!outputBox_) {
        return;
    }
    QTextDocument* document = outputBox_->document();
    // Wraps the text at the visible width so that the height read next is the wrapped one. The
    // lower bound of 1 covers a box that has no width yet.
    document->setTextWidth(std::max(1, outputBox_->viewport()->width()));
    // A text 41.3 high gives 42 + 8 = 50. One 500 high gives 508, which the next line cuts to 300.
    const int textHeight = static_cast<int>(std::ceil(document->size().height())) + 8;
    const int height = std::min(kOutputBoxMaximumHeight, std::max(textHeight, 12));
    // Setting the height causes a resize, which eventFilter sends back here; skipping an unchanged
    // height ends that loop. The minimum is compared too, because a box may happen to have the
    // right height without being fixed to it.
    if (outputBox_->height() != height || outputBox_->minimumHeight() != height) {
        outputBox_->setFixedHeight(height);
    }
}

bool ToolResultRow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == outputBox_ && event->type() == QEvent::Resize) {
        fitOutputBox();
    }
    // The event is only observed, not consumed, so the box still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

void ToolResultRow::copyResult() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(message_.content);
    copiedResult_ = true;
    restyleCopyButton();
    // Drops the timers that have finished, so repeated copying does not make the list grow without
    // end.
    std::erase_if(copyResets_, [](const auto& timer) { return !timer->isPending(); });
    // Each copy gets its own timer. With copies at 0 s and 1 s, the first timer turns the label
    // back at 1.5 s, half a second after the second copy. The row may have been closed by then,
    // which restyleCopyButton allows for.
    copyResets_.push_back(services_.clock.schedule(kCopyConfirmation, [this] {
        copiedResult_ = false;
        restyleCopyButton();
    }));
}

// Safe to call in any state of the row: there is no button while the row is closed or shows
// diagnostics.
void ToolResultRow::restyleCopyButton() {
    if (!copyButton_) {
        return;
    }
    copyButton_->setSymbol(copiedResult_ ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"));
    copyButton_->setLabelText(copiedResult_ ? QStringLiteral("Copied") : QStringLiteral("Copy"));
    copyButton_->setContentColor(copiedResult_
                                     ? MessageRowStyle::resolve(Color::accentGreen(), *this)
                                     : MessageRowStyle::resolve(theme_.palette().textMuted(), *this));
}

// Colours the header and the copy button only; the rest of the detail takes its colours when
// built, which is why themeChanged rebuilds it. Badge and chip share the status colour, filled at
// 15% and 8% opacity.
void ToolResultRow::restyle() {
    const ThemePalette palette = theme_.palette();
    const QColor status =
        failed_ ? SystemColor::red() : MessageRowStyle::resolve(Color::accentGreen(), *this);
    QColor badgeFill = status;
    badgeFill.setAlphaF(0.15F);
    badge_->setColor(status);
    badge_->setCircle(20, badgeFill);
    chip_->glyph()->setColor(status);
    MessageRowStyle::setForeground(*chip_->textLabel(),
                                   MessageRowStyle::resolve(palette.textPrimary(), *this));
    QColor chipFill = status;
    chipFill.setAlphaF(0.08F);
    chip_->setBackground(chipFill, MessageRowButton::kCapsule);
    if (argLabel_) {
        MessageRowStyle::setForeground(*argLabel_, MessageRowStyle::resolve(palette.textMuted(), *this));
    }
    if (lineCountLabel_) {
        MessageRowStyle::setForeground(*lineCountLabel_,
                                       MessageRowStyle::resolve(palette.textMuted().opacity(0.4F), *this));
    }
    chevron_->setColor(MessageRowStyle::resolve(palette.textMuted().opacity(0.5F), *this));
    restyleCopyButton();
}

} // namespace tolva

#include "moc_tool_result_row.cpp"
