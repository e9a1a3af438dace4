#pragma once

#include "os/clock.h"

#include <QString>
#include <QWidget>

#include <memory>

class QAbstractButton;
class QLabel;

namespace tolva {

class BrainConfigStore;
class ChatViewModel;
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

// What the bar acts on. The objects are not owned.
struct AssistantActionBarEnvironment {
    ThemeManager& theme;
    ChatViewModel& viewModel;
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
    MessageRowButton* thumbsUp_;
    MessageRowButton* thumbsDown_;
    MessageRowButton* copy_;
    MessageRowButton* copyMarkdown_;
    MessageRowButton* speak_;
    MessageRowButton* regenerate_;
    QLabel* wordCount_;
};

} // namespace tolva
