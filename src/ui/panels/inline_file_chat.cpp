/*
 * Builds a small card for asking the chat about one file: a header, a strip of ready-made prompts
 * and a question line. A chip click, Return and the Send button all end in submitQuery, which
 * names the file in the text where needed, passes it to the chat's ChatCommands and dismisses the
 * card after a delay. Two flags decide what can be used: isSubmitting_ covers this card's own send
 * until that delay ends, and the chat's isLoading covers a run from any source. refreshControls
 * turns both into widget state, so it has to run after each change of either.
 */
#include "ui/panels/inline_file_chat.h"

#include "engine/chat_commands.h"
#include "ui/chat/composer_card_chrome.h"
#include "ui/chat/message_row_button.h"
#include "ui/chat/message_row_glyph.h"
#include "ui/chat/message_row_style.h"
#include "ui/kit/spinner.h"
#include "ui/kit/theme_manager.h"
#include "ui/kit/typography.h"
#include "ui/panels/file_tree_node.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QVBoxLayout>
#include <algorithm>

namespace tolva {

namespace {

QString fileName(const QString& path) {
    return MessageRowText::lastPathComponent(path);
}

// Compares by text, since each item is wrapped in a QStringView, and the match is exact and
// case-sensitive. Callers pass a lower-case extension without its dot.
bool isOneOf(const QString& extension, std::initializer_list<const char16_t*> list) {
    return std::ranges::any_of(list,
                               [&extension](const char16_t* item) { return extension == QStringView(item); });
}

} // namespace

// Gives the path as seen from the working directory: "/p/a/x.cpp" in "/p" becomes "a/x.cpp". A
// file outside the directory, or an empty directory, yields the bare file name, so the folder is
// lost in that case. The test is purely textual; neither path is normalised and the disk is not
// consulted.
QString InlineFileChatView::relativePath(const QString& filePath, const QString& workingDirectory) {
    if (!workingDirectory.isEmpty()) {
        // "/pa/x" does not lie in "/p": the prefix ends at a separator.
        const QString prefix = workingDirectory.endsWith(u'/') ? workingDirectory : workingDirectory + u'/';
        // The size test keeps a path that equals the prefix from giving an empty result.
        if (filePath.startsWith(prefix) && filePath.size() > prefix.size()) {
            return filePath.mid(prefix.size());
        }
    }
    return fileName(filePath);
}

// Wraps text as Markdown inline code with a fence one backquote longer than the longest run
// inside, so that no inner run can close the span. "a.cpp" has no run and gets single backquotes;
// "a``b" has a run of 2 and gets a fence of 3.
QString InlineFileChatView::codeSpan(const QString& text) {
    qsizetype longest = 0;
    qsizetype run = 0;
    for (const QChar c : text) {
        // Any other character resets the run, so only adjacent backquotes add up.
        run = c == u'`' ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    const QString fence(longest + 1, u'`');
    // A span that starts or ends with a backquote needs a space inside its fence.
    const bool pad = text.startsWith(u'`') || text.endsWith(u'`');
    return pad ? fence + u' ' + text + u' ' + fence : fence + text + fence;
}

// Each prompt carries the quoted path, which lets message() pass it on without a prefix. The
// extension picks the extras: "x.swift" gets five actions, "x.json" four, and "x.txt" just the
// three common ones.
QList<InlineFileChatView::QuickAction> InlineFileChatView::quickActions(const QString& filePath,
                                                                        const QString& workingDirectory) {
    const QString quoted = codeSpan(relativePath(filePath, workingDirectory));
    // Lower case is needed for the lists below, so "A.JSON" also gets Validate.
    const QString extension = FileNodes::pathExtension(fileName(filePath)).toLower();
    QList<QuickAction> actions{
        {QStringLiteral("Summarize"), QStringLiteral("Read and summarize the file ") + quoted +
                                          QStringLiteral(". Explain its purpose and key components.")},
        {QStringLiteral("Find bugs"),
         QStringLiteral("Read ") + quoted +
             QStringLiteral(" and identify any potential bugs, issues, or improvements.")},
        {QStringLiteral("Explain"),
         QStringLiteral("Read ") + quoted + QStringLiteral(" and explain how it works step by step.")},
    };
    if (isOneOf(extension,
                {u"swift", u"py", u"js", u"ts", u"tsx", u"jsx", u"rs", u"go", u"java", u"kt", u"rb"})) {
        actions.append(
            {QStringLiteral("Add tests"), QStringLiteral("Read ") + quoted +
                                              QStringLiteral(" and write comprehensive unit tests for it.")});
        actions.append(
            {QStringLiteral("Refactor"),
             QStringLiteral("Read ") + quoted +
                 QStringLiteral(" and suggest refactoring improvements for better code quality.")});
    } else if (isOneOf(extension, {u"json", u"yaml", u"yml", u"toml", u"plist"})) {
        actions.append({QStringLiteral("Validate"),
                        QStringLiteral("Read ") + quoted +
                            QStringLiteral(" and validate its structure. Report any issues.")});
    }
    return actions;
}

// Adds the file's name only when the text lacks it: "why?" about "a/x.cpp" becomes "Regarding the
// file `a/x.cpp`: why?", while "what does x.cpp do?" stays as typed. The bare name counts too, so
// a chip prompt made before the working directory changed is still recognised.
QString InlineFileChatView::message(const QString& text, const QString& filePath,
                                    const QString& workingDirectory) {
    const QString relative = relativePath(filePath, workingDirectory);
    if (text.contains(relative) || text.contains(fileName(filePath))) {
        return text;
    }
    return QStringLiteral("Regarding the file ") + codeSpan(relative) + QStringLiteral(": ") + text;
}

// The theme, chat and clock are kept by reference and must outlive the card. onDismiss may be
// empty, in which case closing does nothing.
InlineFileChatView::InlineFileChatView(ThemeManager& theme, ChatCommands& viewModel, QString filePath,
                                       std::function<void()> onDismiss, Clock& clock, QWidget* parent)
    : QWidget(parent), theme_(theme), viewModel_(viewModel), filePath_(std::move(filePath)),
      onDismiss_(std::move(onDismiss)), clock_(clock) {
    setObjectName(QStringLiteral("InlineFileChatView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 0, 8, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(10, 8, 10, 8);
    header->setSpacing(6);
    const QString name = fileName(filePath_);
    icon_ = new MessageRowGlyph(FileNode::iconForExtension(FileNodes::pathExtension(name)), 11, this);
    header->addWidget(icon_);
    name_ = MessageRowStyle::label(name, Typography::captionSmallSemibold(), this);
    header->addWidget(name_);
    header->addStretch(1);
    close_ = new MessageRowButton(QStringLiteral("xmark"), 9, QString(), Typography::micro(), 0, this);
    close_->glyph()->setBold(true);
    close_->setToolTip(QStringLiteral("Close"));
    close_->setAccessibleName(QStringLiteral("Close"));
    header->addWidget(close_);
    column->addLayout(header);
    rules_.append(ComposerCardChrome::rule(theme_, this));
    column->addWidget(rules_.back());

    auto* scroller = new QScrollArea(this);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setWidgetResizable(true);
    scroller->viewport()->setAutoFillBackground(false);
    auto* strip = new QWidget(scroller);
    strip->setAutoFillBackground(false);
    auto* chips = new QHBoxLayout(strip);
    chips->setContentsMargins(10, 8, 10, 8);
    chips->setSpacing(6);
    // The chips are built once, from the working directory at this moment; a later change does not
    // rewrite their prompts.
    for (const QuickAction& action : quickActions(filePath_, viewModel_.workingDirectory())) {
        auto* chip = new MessageRowButton(QString(), 0, action.label, Typography::micro(), 0, strip);
        chip->row()->setContentsMargins(8, 3, 8, 3);
        // The prompt is copied into the lambda because the list of actions is gone once the loop
        // ends.
        connect(chip, &QAbstractButton::clicked, this,
                [this, prompt = action.prompt] { submitQuery(prompt); });
        chips->addWidget(chip);
        chips_.append(chip);
    }
    chips->addStretch(1);
    scroller->setWidget(strip);
    // The height is taken after the chips are in place, as an empty strip would report too little.
    // With both scroll bars off, the strip can be exactly as tall as its content.
    scroller->setFixedHeight(strip->sizeHint().height());
    column->addWidget(scroller);
    rules_.append(ComposerCardChrome::rule(theme_, this));
    column->addWidget(rules_.back());

    auto* question = new QHBoxLayout;
    question->setContentsMargins(10, 8, 10, 8);
    question->setSpacing(6);
    bubble_ = new MessageRowGlyph(QStringLiteral("bubble.left"), 10, this);
    question->addWidget(bubble_);
    query_ = new QLineEdit(this);
    query_->setFrame(false);
    query_->setFont(Typography::bodySmall());
    query_->setPlaceholderText(QStringLiteral("Ask about ") + name + QStringLiteral("\u2026"));
    // A transparent base lets the card drawn in paintEvent show through the field.
    QPalette clear = query_->palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    query_->setPalette(clear);
    question->addWidget(query_, 1);
    spinner_ = new Spinner(Spinner::kSmallSide, this);
    question->addWidget(spinner_);
    send_ = new MessageRowButton(QStringLiteral("arrow.up.circle.fill"), 16, QString(), Typography::micro(),
                                 0, this);
    send_->setToolTip(QStringLiteral("Send"));
    send_->setAccessibleName(QStringLiteral("Send"));
    question->addWidget(send_);
    column->addLayout(question);

    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(0, 0, 0, 38));
    shadow->setBlurRadius(16);
    shadow->setOffset(0, 4);
    setGraphicsEffect(shadow);

    connect(close_, &QAbstractButton::clicked, this, [this] {
        if (onDismiss_) {
            onDismiss_();
        }
    });
    connect(send_, &QAbstractButton::clicked, this, [this] { submitQuery(query_->text()); });
    // Return works even while Send is hidden, so the empty check that hiding the button gives a
    // click is repeated here. submitQuery itself does not reject empty text.
    connect(query_, &QLineEdit::returnPressed, this, [this] {
        if (!query_->text().isEmpty()) {
            submitQuery(query_->text());
        }
    });
    connect(query_, &QLineEdit::textChanged, this, &InlineFileChatView::refreshControls);
    connect(&viewModel_, &ChatCommands::isLoadingChanged, this, &InlineFileChatView::refreshControls);
    connect(&theme_, &ThemeManager::changed, this, &InlineFileChatView::restyle);
    restyle();
    refreshControls();
}

InlineFileChatView::~InlineFileChatView() = default;

// Hands one question to the chat and starts the closing delay. A call that arrives while busy is
// dropped, not queued, and the typed text stays in the field.
void InlineFileChatView::submitQuery(const QString& text) {
    // A send during a run would stop that run; the card waits instead.
    if (isSubmitting_ || viewModel_.isLoading()) {
        return;
    }
    const QString sent = message(text, filePath_, viewModel_.workingDirectory());
    // Set before the chat is called, so a loading change signalled during the send already finds
    // the card submitting.
    isSubmitting_ = true;
    refreshControls();
    viewModel_.setUserInput(sent);
    viewModel_.sendMessage();
    // The flag drops first, so the refreshes that follow see the card as idle. After a chip click
    // the field may already be empty, and clear() then emits no textChanged, hence the explicit
    // refresh. The dismiss callback comes last, and no member is touched after it.
    closeTimer_ = clock_.schedule(kCloseDelay, [this] {
        isSubmitting_ = false;
        query_->clear();
        refreshControls();
        if (onDismiss_) {
            onDismiss_();
        }
    });
}

// With text typed during someone else's run, Send is visible but disabled and the spinner stays
// hidden. During this card's own submission the spinner takes the place of Send. The field stays
// editable throughout.
void InlineFileChatView::refreshControls() {
    const bool loading = viewModel_.isLoading();
    spinner_->setVisible(isSubmitting_);
    send_->setVisible(!isSubmitting_ && !query_->text().isEmpty());
    send_->setEnabled(!loading);
    for (MessageRowButton* chip : std::as_const(chips_)) {
        chip->setEnabled(!loading && !isSubmitting_);
    }
}

void InlineFileChatView::restyle() {
    const ThemePalette palette = theme_.palette();
    const QColor accent = MessageRowStyle::resolve(palette.effectiveAccent(), *this);
    const QColor muted = MessageRowStyle::resolve(palette.textMuted(), *this);
    icon_->setColor(accent);
    MessageRowStyle::setForeground(*name_, MessageRowStyle::resolve(palette.textPrimary(), *this));
    close_->setContentColor(muted);
    bubble_->setColor(muted);
    MessageRowStyle::setForeground(*query_, MessageRowStyle::resolve(palette.textPrimary(), *this));
    send_->setContentColor(accent);
    spinner_->setColor(muted);
    for (MessageRowButton* chip : std::as_const(chips_)) {
        chip->setContentColor(accent);
        chip->setBackground(MessageRowStyle::resolve(palette.effectiveAccent().opacity(0.1F), *this),
                            MessageRowButton::kCapsule);
    }
    // The card's background and outline are read from the palette in paintEvent, so a theme change
    // needs a repaint as well as the new child colours.
    update();
}

void InlineFileChatView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const ThemePalette palette = theme_.palette();
    // The side inset of 8 matches the column's margins in the constructor, and the two must change
    // together. The extra half pixel centres a one-pixel outline on whole pixels: a width of 200
    // gives edges at 8.5 and 191.5.
    MessageRowStyle::paintRoundedRect(painter, QRectF(rect()).adjusted(8.5, 0.5, -8.5, -0.5), 8,
                                      MessageRowStyle::resolve(palette.bgCard(), *this),
                                      MessageRowStyle::resolve(palette.borderCrisp().opacity(0.3F), *this));
}

void InlineFileChatView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, such as restoring a minimised window,
    // and must not pull the focus away from where the user left it.
    if (!event->spontaneous()) {
        query_->setFocus(Qt::OtherFocusReason);
    }
}

} // namespace tolva

#include "moc_inline_file_chat.cpp"
