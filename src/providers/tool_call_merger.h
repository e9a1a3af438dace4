#pragma once

#include "core/conversation.h"
#include "providers/stream_event.h"

#include <QList>
#include <QString>
#include <map>
#include <optional>

namespace tolva {

// Rebuilds whole tool calls from streamed fragments. Fragments with an index
// are grouped by it, however they interleave, unless one brings a new id to an
// index whose call already has another: that begins a new call, and the later
// fragments of the index go to it (some servers send every call at index 0).
// A fragment without an index belongs
// to the call being built (the one the last fragment went to; the first call
// is at index 0), unless it plainly begins another: it carries an id other
// than that call's, or, without that call's id, a name while that call
// already has one (a name comes whole, once per call). Such a call goes to
// the next free index, so calls
// streamed without indexes (Ollama's compatible endpoint, some vLLM builds)
// stay apart. A call's first non-empty id is its id; a non-empty thought
// signature sets the call's, a later one replacing it; name and argument
// pieces are appended in arrival order.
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
    // Events that carry no fragments are ignored.
    void add(const StreamEvent& event);

    bool isEmpty() const { return calls_.empty(); }
    // In index order.
    QList<Call> calls() const;
    // The same calls as conversation records, in index order.
    QList<ToolCall> toolCalls() const;

private:
    qint64 indexOf(const ToolCallDelta& delta);
    qint64 nextFreeIndex() const { return calls_.empty() ? 0 : calls_.rbegin()->first + 1; }

    std::map<qint64, Call> calls_;
    // Where the fragments of each index the stream named go now.
    std::map<qint64, qint64> callOfIndex_;
    // The call the last fragment went to.
    qint64 current_ = 0;
};

} // namespace tolva
