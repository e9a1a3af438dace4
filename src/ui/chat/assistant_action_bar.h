#pragma once

#include "os/clock.h"

#include <QString>
#include <QWidget>
#include <memory>

class QAbstractButton;
class QLabel;

namespace tolva {

class BrainConfigStore;
class ChatCommands;
class MessageRowButton;
class SpeechOutput;
class ThemeManager;
struct MessageRowState;

// The thumbs chosen on one row. It stays in that row: it is never stored, sent
// or read elsewhere.
enum class MessageReaction { thumbsUp, thumbsDown };

// "N words", from 1000 on "N.Nk words"; words are the pieces between Unicode
// white space and line breaks. The decimal point is always ".", whatever the
// locale.
QString wordCountLabel(const QString& content);
QString wordCountLabel(qsizetype words);

// The words of a text that grows at its end, as wordCountLabel counts them:
// a text that begins with the one counted last is read only past it, so a long
// answer is counted a piece at a time as it streams.
class WordTally {
public:
    qsizetype count(const QString& text);

private:
    QString counted_;
    qsizetype words_ = 0;
    bool inWord_ = false;
};

// What the bar acts on. The objects are not owned.
struct AssistantActionBarEnvironment {
    ThemeManager& theme;
    ChatCommands& viewModel;
    SpeechOutput& speech;
    // Decides at each showing whether the speak button is there.
    BrainConfigStore& brainConfig;
    Clock& clock;
};

// The hover bar of an assistant row: thumbs up and down, copy, copy as
// markdown, read aloud (while voice output is on), regenerate, and the word
// count. Its state lives in the row's state, so it survives the bar being
// hidden or made again.
class AssistantActionBar final : public QWidget {
    Q_OBJECT

public:
    static constexpr Clock::Duration kCopyConfirmation{1500};

    AssistantActionBar(AssistantActionBarEnvironment environment, std::shared_ptr<MessageRowState> state,
                       QString content, QWidget* parent = nullptr);
    ~AssistantActionBar() override;

    void setContent(const QString& content);
    // Counts the words of a text the bar will show, ahead of showing it: the
    // count of a content that begins with it then reads only the rest.
    void countAhead(const QString& content);

    QAbstractButton* thumbsUpButton() const;
    QAbstractButton* thumbsDownButton() const;
    QAbstractButton* copyButton() const;
    QAbstractButton* copyMarkdownButton() const;
    // Null while voice output is off.
    QAbstractButton* speakButton() const;
    QAbstractButton* regenerateButton() const;
    QLabel* wordCount() const { return wordCount_; }

    // Reads the row's state, the speech service and the brain configuration again.
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void copy();
    void speak();
    void react(MessageReaction reaction);

    AssistantActionBarEnvironment environment_;
    std::shared_ptr<MessageRowState> state_;
    QString content_;
    WordTally words_;
    MessageRowButton* thumbsUp_;
    MessageRowButton* thumbsDown_;
    MessageRowButton* copy_;
    MessageRowButton* copyMarkdown_;
    MessageRowButton* speak_;
    MessageRowButton* regenerate_;
    QLabel* wordCount_;
};

} // namespace tolva
