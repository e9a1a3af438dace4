#pragma once

#include "core/conversation.h"

#include <QDialog>
#include <QPoint>
#include <QWidget>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QMenu;
class QMimeData;
class QPushButton;

namespace tolva {

class ChatCommands;
class ConversationRowActions;
class MessageRowButton;
class ThemeManager;

// One conversation of the sidebar: its title, the selection mark, a delete
// button while hovered, the context menu of the operations on it, and the drag
// that carries it out of the window. Selection, deletion, renaming and
// duplication go back to the sidebar; exports and sharing run here.
class ConversationRow final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHoverAnimationMs = 120;

    ConversationRow(ThemeManager& theme, ConversationRowActions& actions, const Conversation& conversation,
                    bool isSelected, bool offersDuplicate, QWidget* parent = nullptr);

    const Conversation& conversation() const { return conversation_; }
    bool isSelected() const { return selected_; }
    bool isHovered() const { return hovered_; }
    MessageRowButton* deleteButton() const { return deleteButton_; }
    QLabel* titleLabel() const { return title_; }
    // What a drag of the row carries: the conversation's JSON, its Markdown and
    // a file of it named after the title; nothing when its stored messages
    // cannot be read.
    std::unique_ptr<QMimeData> dragData() const;
    // The context menu, made afresh; the caller owns it.
    QMenu* makeContextMenu(QWidget* parent);

Q_SIGNALS:
    void selectRequested();
    void deleteRequested();
    void renameRequested();
    void duplicateRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void setHovered(bool hovered);
    void startDrag();

    ThemeManager& theme_;
    ConversationRowActions& actions_;
    Conversation conversation_;
    bool selected_;
    bool offersDuplicate_;
    bool hovered_ = false;
    std::optional<QPoint> pressedAt_;
    QLabel* title_;
    MessageRowButton* deleteButton_;
};

// The sheet that renames one conversation. Return in the field applies the
// title and leaves the sheet open; "Rename" applies and closes; "Cancel" and
// Escape close without applying more.
class RenameConversationSheet final : public QDialog {
    Q_OBJECT
public:
    RenameConversationSheet(ThemeManager& theme, ChatCommands& viewModel, const Conversation& conversation,
                            QWidget* parent = nullptr);

    QLineEdit* field() const { return field_; }
    QPushButton* renameButton() const { return rename_; }
    QPushButton* cancelButton() const { return cancel_; }

    void submitRename();

private:
    ChatCommands& viewModel_;
    Conversation conversation_;
    QLineEdit* field_;
    QPushButton* rename_;
    QPushButton* cancel_;
};

} // namespace tolva
