#pragma once

#include "core/conversation.h"

#include <QList>
#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;

namespace tolva {

class ChatViewState;
class MessageRowButton;
class ThemeManager;

// The one-line bar over the message list that counts how often a text occurs
// in the open conversation. It is shown while the view model asks for it and
// edits the view model's search text; the list itself is not filtered.
class ConversationSearchBar final : public QWidget {
    Q_OBJECT
public:
    inline static const QString kPlaceholder = QStringLiteral("Search conversation...");

    ConversationSearchBar(ChatViewState& viewModel, ThemeManager& theme, QWidget* parent = nullptr);

    QLineEdit* field() const { return field_; }
    QLabel* matchLabel() const { return matchLabel_; }
    MessageRowButton* closeButton() const { return close_; }

    // Occurrences of `searchText` in the messages' contents, case ignored and
    // without overlaps; 0 for an empty text.
    static int matchCount(const QString& searchText, const QList<Message>& messages);
    // "1 match", "0 matches", "12 matches".
    static QString matchLabelText(int count);
    // Opens a hidden bar; closes a shown one and clears its text.
    static void toggle(ChatViewState& viewModel);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void follow();
    void close();

    ChatViewState& viewModel_;
    ThemeManager& theme_;
    QLineEdit* field_;
    QLabel* matchLabel_;
    MessageRowButton* close_;
    bool shown_ = false;
};

} // namespace tolva
