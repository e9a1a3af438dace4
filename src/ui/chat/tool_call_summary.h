#pragma once

#include "core/conversation.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

class QAbstractButton;
class QVBoxLayout;

namespace tolva {

class MessageRowButton;
class ThemeManager;

// The symbol of a tool by its exact name; tools it does not know (an MCP
// server's, say) get "wrench".
QString toolIconForName(const QString& name);

// One short line about a call's arguments: the last component of "path", else
// the first 60 characters of "command", else the first 50 of "query". A key
// whose value is not a string counts as absent. Nothing for arguments that are
// not a JSON object or hold none of the three.
std::optional<QString> toolArgPreview(const QString& arguments);

// The tool calls an assistant message made: one entry a call with its check
// mark, its symbol and name, and the preview of its arguments; beyond six the
// rest wait behind a "+N more" button.
class ToolCallSummary final : public QWidget {
    Q_OBJECT

public:
    static constexpr qsizetype kFirstShown = 6;
    static constexpr qsizetype kPreviewCommandLength = 60;
    static constexpr qsizetype kPreviewQueryLength = 50;

    ToolCallSummary(ThemeManager& theme, QList<ToolCall> calls, bool showAll, QWidget* parent = nullptr);

    const QList<ToolCall>& calls() const { return calls_; }
    bool showsAll() const { return showAll_; }
    void setShowAll(bool showAll);
    // The entries drawn now, in message order.
    qsizetype shownCount() const;
    // Null while there are at most six calls.
    QAbstractButton* moreButton() const;

Q_SIGNALS:
    void showAllToggled(bool showAll);

private:
    void refresh();
    QWidget* makeEntry(const ToolCall& call);

    ThemeManager& theme_;
    QList<ToolCall> calls_;
    bool showAll_;
    QVBoxLayout* entries_;
    MessageRowButton* more_ = nullptr;
};

} // namespace tolva
