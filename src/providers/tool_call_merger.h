#pragma once

#include "core/conversation.h"
#include "providers/stream_event.h"

#include <QList>
#include <QString>
#include <map>

namespace tolva {

// Rebuilds whole tool calls from streamed fragments. Fragments are grouped by
// index (none counts as 0, so calls sent without indexes run together); a
// non-empty id or thought signature sets the call's, a later one replacing it;
// name and argument pieces are appended in arrival order.
class ToolCallMerger {
public:
    struct Call {
        qint64 index = 0;
        QString id;
        QString name;
        QString arguments;
        std::optional<QString> thoughtSignature;
        bool operator==(const Call&) const = default;
    };

    void add(const ToolCallDelta& delta);
    void add(const QList<ToolCallDelta>& deltas);
    // Text and done events carry no fragments and are ignored.
    void add(const StreamEvent& event);

    bool isEmpty() const { return calls_.empty(); }
    // In index order.
    QList<Call> calls() const;
    // The same calls as conversation records, in index order.
    QList<ToolCall> toolCalls() const;

private:
    std::map<qint64, Call> calls_;
};

} // namespace tolva
