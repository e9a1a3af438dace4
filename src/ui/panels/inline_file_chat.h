#pragma once

#include "os/clock.h"

#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

class QHBoxLayout;
class QLabel;
class QLineEdit;

namespace tolva {

class ChatCommands;
class MessageRowButton;
class MessageRowGlyph;
class Spinner;
class ThemeManager;

// The card below the navigator's tree for asking the agent about one file:
// quick-action chips and a question field. Whatever is picked or typed becomes
// one chat message naming the file by its project-relative path, sent through
// the chat like any user turn; the card then closes itself.
class InlineFileChatView final : public QWidget {
    Q_OBJECT

public:
    static constexpr Clock::Duration kCloseDelay{300};

    struct QuickAction {
        QString label;
        QString prompt;
        friend bool operator==(const QuickAction&, const QuickAction&) = default;
    };

    InlineFileChatView(ThemeManager& theme, ChatCommands& viewModel, QString filePath,
                       std::function<void()> onDismiss, Clock& clock = Clock::system(),
                       QWidget* parent = nullptr);
    ~InlineFileChatView() override;

    const QString& filePath() const { return filePath_; }
    // The path below the working directory, which must end at a separator
    // there; else the file's name.
    static QString relativePath(const QString& filePath, const QString& workingDirectory);
    // `text` as an inline code span: a backquote run longer than any inside.
    static QString codeSpan(const QString& text);
    // Three chips, two more for code, one more for configuration files.
    static QList<QuickAction> quickActions(const QString& filePath, const QString& workingDirectory);
    // The message a question becomes.
    static QString message(const QString& text, const QString& filePath, const QString& workingDirectory);

    // Sends `text` about the file unless a run is loading (a send would stop it).
    void submitQuery(const QString& text);
    bool isSubmitting() const { return isSubmitting_; }

    QLineEdit* queryField() const { return query_; }
    QList<MessageRowButton*> chips() const { return chips_; }
    MessageRowButton* sendButton() const { return send_; }
    MessageRowButton* closeButton() const { return close_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void refreshControls();
    void restyle();

    ThemeManager& theme_;
    ChatCommands& viewModel_;
    QString filePath_;
    std::function<void()> onDismiss_;
    Clock& clock_;
    bool isSubmitting_ = false;
    MessageRowGlyph* icon_ = nullptr;
    QLabel* name_ = nullptr;
    MessageRowButton* close_ = nullptr;
    QList<MessageRowButton*> chips_;
    MessageRowGlyph* bubble_ = nullptr;
    QLineEdit* query_ = nullptr;
    MessageRowButton* send_ = nullptr;
    Spinner* spinner_ = nullptr;
    QList<QWidget*> rules_;
    // The delayed close: it dies with this card, so it never closes another.
    std::unique_ptr<ClockTimer> closeTimer_;
};

} // namespace tolva
