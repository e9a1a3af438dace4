#pragma once

#include "core/conversation.h"
#include "core/tool_call_status.h"

#include <QHash>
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

// How the calls of one assistant message ended, by call id: completed or failed,
// as the tool messages that answer them say. A call without an answer is absent.
using ToolCallEnds = QHash<QString, ToolCallStatus::ToolRunStatus>;

// The answers to the calls of the assistant message at `assistantIndex` of
// `messages`: the tool messages of its turn, up to the next user or assistant
// message, so a long conversation is not read whole for each row.
ToolCallEnds toolCallEnds(const QList<Message>& messages, qsizetype assistantIndex);

// The tool calls an assistant message made: one entry a call with the mark of
// how it ended, its symbol and name, and the preview of its arguments; beyond
// six the rest wait behind a "+N more" button.
class ToolCallSummary final : public QWidget {
    Q_OBJECT

public:
    static constexpr qsizetype kFirstShown = 6;
    static constexpr qsizetype kPreviewCommandLength = 60;
    static constexpr qsizetype kPreviewQueryLength = 50;

    ToolCallSummary(ThemeManager& theme, QList<ToolCall> calls, bool showAll, ToolCallEnds ends = {},
                    QWidget* parent = nullptr);

    const QList<ToolCall>& calls() const { return calls_; }
    const ToolCallEnds& ends() const { return ends_; }
    // Marks the entries anew as their calls have now ended.
    void setEnds(const ToolCallEnds& ends);
    // A call whose answer has not come has not ended: it is pending.
    ToolCallStatus::ToolRunStatus statusOf(const ToolCall& call) const;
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
    ToolCallEnds ends_;
    bool showAll_;
    QVBoxLayout* entries_;
    MessageRowButton* more_ = nullptr;
};

} // namespace tolva
