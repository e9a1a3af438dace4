/*
 * Runs the row of buttons for an assistant's answer: a click changes the shared MessageRowState or
 * calls a service, and refresh() sets symbols, texts and colours from what the state, the speech
 * service and the configuration hold now. The buttons are never the source of that state, so
 * refresh() may run at any time; it does so after the bar's own actions, on new content, on theme
 * and speech changes, and on showing. The bar shares ownership of the row's state, while the
 * services it refers to must outlive it. Word counts go through one WordTally, which carries its
 * position from one text to the next.
 */
#include "ui/chat/assistant_action_bar.h"

#include "brain/brain_config.h"
#include "engine/chat_commands.h"
#include "platform/speech_output.h"
#include "ui/chat/message_row.h"
#include "ui/chat/message_row_button.h"
#include "ui/chat/message_row_style.h"
#include "ui/kit/color.h"
#include "ui/kit/scale_button_style.h"
#include "ui/kit/theme_manager.h"
#include "ui/kit/typography.h"

#include <QClipboard>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <algorithm>

namespace tolva {

namespace {

MessageRowButton* labelledButton(const QString& symbol, const QString& text, QWidget* parent) {
    return new MessageRowButton(symbol, Typography::micro().pixelSize(), text, Typography::micro(), 3,
                                parent);
}

MessageRowButton* thumbButton(const QString& symbol, const QString& accessibleName, QWidget* parent) {
    auto* button = new MessageRowButton(symbol, Typography::captionSmall().pixelSize(), QString(),
                                        Typography::captionSmall(), 0, parent);
    // The button has a text label even when its text is empty, so it is hidden here; the
    // accessible name is then the only wording the button has.
    button->textLabel()->hide();
    button->setAccessibleName(accessibleName);
    return button;
}

// The label's own text names the button for sight; the accessible name says what it does.
void label(MessageRowButton& button, const QString& symbol, const QString& text,
           const QString& accessibleName) {
    button.setSymbol(symbol);
    button.setLabelText(text);
    button.setAccessibleName(accessibleName);
}

} // namespace

// Carries on where the last call stopped if the new text begins with counted_, and starts from
// zero otherwise. After "one tw" has given 2, "one two three" reads only "o three": inWord_ is
// still true, so the "o" adds nothing and the result is 3.
qsizetype WordTally::count(const QString& text) {
    // The characters are compared, not just the lengths, so an edit inside the counted part, or a
    // shorter text, starts a fresh count.
    if (!text.startsWith(counted_)) {
        counted_.clear();
        words_ = 0;
        inWord_ = false;
    }
    for (const QChar character : QStringView(text).sliced(counted_.size())) {
        if (character.isSpace()) {
            inWord_ = false;
        } else if (!inWord_) {
            inWord_ = true;
            ++words_;
        }
    }
    // words_ and inWord_ describe exactly this text, so the three must change together.
    counted_ = text;
    return words_;
}

QString wordCountLabel(const QString& content) {
    // A tally made for one call reads the whole text; the bar keeps its own in words_ so that a
    // growing answer is not read again from the start.
    return wordCountLabel(WordTally().count(content));
}

QString wordCountLabel(qsizetype words) {
    // 999 gives "999 words", 1000 gives "1.0k words" and 12340 gives "12.3k words".
    if (words > 999) {
        // Not the locale's number format: "1.0k" reads the same everywhere.
        return QString::number(static_cast<double>(words) / 1000.0, 'f', 1) + QStringLiteral("k words");
    }
    return QString::number(words) + QStringLiteral(" words");
}

AssistantActionBar::AssistantActionBar(AssistantActionBarEnvironment environment,
                                       std::shared_ptr<MessageRowState> state, QString content,
                                       QWidget* parent)
    : QWidget(parent), environment_(environment), state_(std::move(state)), content_(std::move(content)) {
    setObjectName(QStringLiteral("AssistantActionBar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);

    thumbsUp_ = thumbButton(QStringLiteral("hand.thumbsup"), QStringLiteral("Thumbs up"), this);
    thumbsDown_ = thumbButton(QStringLiteral("hand.thumbsdown"), QStringLiteral("Thumbs down"), this);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::VLine);
    divider->setFixedHeight(14);
    copy_ = labelledButton(QStringLiteral("doc.on.doc"), QStringLiteral("Copy"), this);
    copyMarkdown_ = labelledButton(QStringLiteral("text.alignleft"), QStringLiteral("Markdown"), this);
    speak_ = labelledButton(QStringLiteral("speaker.wave.2"), QStringLiteral("Speak"), this);
    regenerate_ = labelledButton(QStringLiteral("arrow.clockwise"), QStringLiteral("Regenerate"), this);
    copyMarkdown_->setAccessibleName(QStringLiteral("Copy as markdown"));
    regenerate_->setAccessibleName(QStringLiteral("Regenerate response"));
    wordCount_ = MessageRowStyle::label(QString(), Typography::micro(), this);
    wordCount_->setObjectName(QStringLiteral("WordCount"));
    wordCount_->setText(wordCountLabel(words_.count(content_)));

    for (QWidget* item :
         {static_cast<QWidget*>(thumbsUp_), static_cast<QWidget*>(thumbsDown_),
          static_cast<QWidget*>(divider), static_cast<QWidget*>(copy_), static_cast<QWidget*>(copyMarkdown_),
          static_cast<QWidget*>(speak_), static_cast<QWidget*>(regenerate_)}) {
        row->addWidget(item, 0, Qt::AlignVCenter);
    }
    row->addStretch(1);
    row->addWidget(wordCount_, 0, Qt::AlignVCenter);
    for (MessageRowButton* button : {thumbsUp_, thumbsDown_, copy_, copyMarkdown_, speak_, regenerate_}) {
        ScaleButtonStyle::apply(*button, environment_.clock);
    }

    connect(thumbsUp_, &QAbstractButton::clicked, this, [this] { react(MessageReaction::thumbsUp); });
    connect(thumbsDown_, &QAbstractButton::clicked, this, [this] { react(MessageReaction::thumbsDown); });
    connect(copy_, &QAbstractButton::clicked, this, &AssistantActionBar::copy);
    connect(copyMarkdown_, &QAbstractButton::clicked, this, &AssistantActionBar::copy);
    connect(speak_, &QAbstractButton::clicked, this, &AssistantActionBar::speak);
    // Goes straight to the view model and passes nothing of this row's content or state, so
    // retryLastMessage alone decides what is run again.
    connect(regenerate_, &QAbstractButton::clicked, &environment_.viewModel, &ChatCommands::retryLastMessage);
    // The speech service can also be started or stopped from outside this bar; without this signal
    // the button would go on showing an outdated "Speak" or "Stop".
    connect(&environment_.speech, &SpeechOutput::isSpeakingChanged, this, &AssistantActionBar::refresh);
    followTheme(environment_.theme, this, [this] { refresh(); });
}

AssistantActionBar::~AssistantActionBar() = default;

// The same text again costs only the comparison, and a text that continues the one counted last is
// counted from where that ended.
void AssistantActionBar::setContent(const QString& content) {
    if (content != content_) {
        content_ = content;
        wordCount_->setText(wordCountLabel(words_.count(content_)));
        refresh();
    }
}

// Only the tally moves ahead; content_ and the label stay as they are. If the bar is then given a
// text that does not begin with the counted one, count() starts over, so counting ahead can waste
// time but cannot make the number wrong.
void AssistantActionBar::countAhead(const QString& content) {
    words_.count(content);
}

QAbstractButton* AssistantActionBar::thumbsUpButton() const {
    return thumbsUp_;
}
QAbstractButton* AssistantActionBar::thumbsDownButton() const {
    return thumbsDown_;
}
QAbstractButton* AssistantActionBar::copyButton() const {
    return copy_;
}
QAbstractButton* AssistantActionBar::copyMarkdownButton() const {
    return copyMarkdown_;
}
QAbstractButton* AssistantActionBar::speakButton() const {
    // isHidden() tells whether refresh() has hidden the button itself, not whether it is on
    // screen, so the button is still returned while the whole bar is hidden. isVisible() would
    // give null then.
    return speak_->isHidden() ? nullptr : speak_;
}
QAbstractButton* AssistantActionBar::regenerateButton() const {
    return regenerate_;
}

// The bar connects to no signal for the voice output setting, so each showing reads it again
// through refresh().
void AssistantActionBar::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refresh();
}

// Each button gets its values for both the active and the idle case, so nothing of a state that
// has ended stays on screen. A new state needs both cases here too.
void AssistantActionBar::refresh() {
    const ThemePalette palette = environment_.theme.palette();
    const QColor muted = MessageRowStyle::resolve(palette.textMuted(), *this);
    const QColor accent = MessageRowStyle::resolve(palette.effectiveAccent(), *this);
    const QColor green = MessageRowStyle::resolve(Color::accentGreen(), *this);
    const MessageRowState& state = *state_;

    const bool up = state.reaction == MessageReaction::thumbsUp;
    const bool down = state.reaction == MessageReaction::thumbsDown;
    thumbsUp_->setSymbol(up ? QStringLiteral("hand.thumbsup.fill") : QStringLiteral("hand.thumbsup"));
    thumbsUp_->setContentColor(up ? accent : muted);
    thumbsDown_->setSymbol(down ? QStringLiteral("hand.thumbsdown.fill") : QStringLiteral("hand.thumbsdown"));
    thumbsDown_->setContentColor(down ? QColor::fromRgbF(1.0F, 0.4F, 0.4F) : muted);

    const bool confirmed = state.showCopyConfirm;
    label(*copy_, confirmed ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"),
          confirmed ? QStringLiteral("Copied") : QStringLiteral("Copy"),
          confirmed ? QStringLiteral("Copied to clipboard") : QStringLiteral("Copy message"));
    copy_->setContentColor(confirmed ? green : muted);
    copyMarkdown_->setContentColor(muted);

    speak_->setVisible(environment_.brainConfig.current().ttsEnabled);
    const bool speaking = environment_.speech.isSpeaking();
    label(*speak_, speaking ? QStringLiteral("stop.circle") : QStringLiteral("speaker.wave.2"),
          speaking ? QStringLiteral("Stop") : QStringLiteral("Speak"),
          speaking ? QStringLiteral("Stop speaking") : QStringLiteral("Speak message"));
    speak_->setContentColor(speaking ? accent : muted);
    regenerate_->setContentColor(muted);

    MessageRowStyle::setForeground(*wordCount_,
                                   MessageRowStyle::resolve(palette.textMuted().opacity(0.5F), *this));
}

void AssistantActionBar::react(MessageReaction reaction) {
    // A second click on the chosen thumb clears it, and a click on the other one replaces it, so
    // at most one is set. With thumbsUp stored, thumbsUp gives none and thumbsDown gives
    // thumbsDown.
    state_->reaction = state_->reaction == reaction ? std::nullopt : std::optional(reaction);
    refresh();
}

// Both buttons put the markdown source as stored. Each copy's own timer ends the
// confirmation, an earlier one included; the timers belong to the row's state,
// so a bar made again meanwhile does not keep "Copied" for ever.
void AssistantActionBar::copy() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(content_);
    state_->showCopyConfirm = true;
    // Timers that have run are dropped here, at the next copy, and not in their own callback,
    // where erasing one would destroy it while it is still running.
    std::erase_if(state_->copyConfirmTimers,
                  [](const std::unique_ptr<ClockTimer>& timer) { return !timer->isPending(); });
    // The state owns the timer, so the callback holds the state weakly; a shared_ptr here would
    // make a cycle that keeps both alive. The bar may be deleted before the timer fires, hence the
    // QPointer: the flag is still cleared, and only the refresh is left out.
    state_->copyConfirmTimers.push_back(
        environment_.clock.schedule(kCopyConfirmation, [weak = std::weak_ptr<MessageRowState>(state_),
                                                        bar = QPointer<AssistantActionBar>(this)] {
            if (const std::shared_ptr<MessageRowState> state = weak.lock()) {
                state->showCopyConfirm = false;
            }
            if (bar) {
                bar->refresh();
            }
        }));
    refresh();
}

// Whatever is being read aloud, this row's button stops it rather than
// starting its own text.
void AssistantActionBar::speak() {
    SpeechOutput& speech = environment_.speech;
    if (speech.isSpeaking()) {
        speech.stop();
    } else {
        speech.speak(content_);
    }
    // Shows the change at once if the service has already made it; a later one arrives through
    // isSpeakingChanged.
    refresh();
}

} // namespace tolva

#include "moc_assistant_action_bar.cpp"
