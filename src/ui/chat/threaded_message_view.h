#pragma once

#include "core/conversation.h"
#include "os/clock.h"
#include "ui/chat/markdown_block_views.h"

#include <QColor>
#include <QDialog>
#include <QStringView>
#include <QWidget>
#include <optional>

class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;

namespace tolva {

class ChatViewState;
class MessageRowButton;
class ThemeManager;

// A colour from hexadecimal text: RGB, RRGGBB or AARRGGBB once the characters
// that are neither letters nor digits are trimmed from both ends ("#FF8800").
// The length of the trimmed text picks the form; digits are read as far as they
// go, so "GG0000" is black. None for any other length.
std::optional<QColor> colorFromHex(QStringView text);

// Who wrote a message, when, and its text as markdown.
class MessageContentView final : public QWidget {
    Q_OBJECT
public:
    MessageContentView(ThemeManager& theme, const BlockViewContext& blocks, const Message& message,
                       Clock& clock, QWidget* parent = nullptr);
    QLabel* authorLabel() const { return author_; }

private:
    QLabel* author_;
};

// The small dialog that names a new branch. "Create" stays disabled while the
// name is empty; the name goes on exactly as typed.
class BranchCreationDialog final : public QDialog {
    Q_OBJECT
public:
    explicit BranchCreationDialog(QWidget* parent = nullptr);
    QLineEdit* nameField() const { return name_; }
    QPushButton* createButton() const { return create_; }
    QPushButton* cancelButton() const { return cancel_; }
Q_SIGNALS:
    void createRequested(const QString& name);

private:
    QLineEdit* name_;
    QPushButton* create_;
    QPushButton* cancel_;
};

// A message of a conversation in the threaded view mode: a line with the
// expand chevron and the badge of its thread, the message, and, expanded, its
// child messages one level deep in time order. Its context menu starts a thread
// or a named branch here, or leaves the thread.
class ThreadedMessageView final : public QWidget {
    Q_OBJECT
public:
    ThreadedMessageView(ChatViewState& viewModel, ThemeManager& theme, const BlockViewContext& blocks,
                        const Message& message, bool isExpanded, Clock& clock = Clock::system(),
                        QWidget* parent = nullptr);

    const Message& message() const { return message_; }
    bool isExpanded() const { return expanded_; }
    // The thread colour: the thread's own when it has a readable one, else the accent.
    QColor threadColor() const;
    // The children of the message in the current conversation, earliest first.
    QList<Message> childMessages() const;
    // Whether this view still draws `message` as it would be drawn now.
    bool shows(const Message& message, bool isExpanded) const;

    MessageRowButton* expandButton() const { return expand_; }
    QLabel* threadBadgeName() const { return badgeName_; }
    QWidget* indicator() const { return indicator_; }
    QList<ThreadedMessageView*> nestedViews() const { return nested_; }
    QMenu* makeContextMenu(QWidget* parent);
    // Null until first opened.
    BranchCreationDialog* branchDialog() const { return branchDialog_; }
    void openBranchDialog();

Q_SIGNALS:
    void toggleExpandRequested();
    void createThreadRequested(const QUuid& messageId);
    void createBranchRequested(const QUuid& messageId, const QString& name);
    void selectThreadRequested(const std::optional<QUuid>& threadId);

protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    const MessageThread* thread() const;

    ChatViewState& viewModel_;
    ThemeManager& theme_;
    Message message_;
    bool expanded_;
    // What the drawing was made from, to tell when it is out of date.
    std::optional<MessageThread> shownThread_;
    QList<Message> shownChildren_;
    bool showThreadOptions_ = false;
    QWidget* indicator_ = nullptr;
    MessageRowButton* expand_ = nullptr;
    QLabel* badgeName_ = nullptr;
    QList<ThreadedMessageView*> nested_;
    BranchCreationDialog* branchDialog_ = nullptr;
};

} // namespace tolva
