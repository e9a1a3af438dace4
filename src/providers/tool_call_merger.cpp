/*
 * Joins streamed pieces of tool calls into whole calls. indexOf() picks a slot for each delta and
 * add() merges the delta into it. current_ holds the slot last written, where a delta without an
 * index usually continues, so deltas must be added in the order they arrive.
 */
#include "providers/tool_call_merger.h"

namespace tolva {

qint64 ToolCallMerger::indexOf(const ToolCallDelta& delta) {
    const bool hasId = delta.id && !delta.id->isEmpty();
    if (delta.index) {
        const auto known = callOfIndex_.find(*delta.index);
        if (known == callOfIndex_.end()) {
            // A new index takes the slot of its own number unless another call already holds it.
            const qint64 slot = calls_.contains(*delta.index) ? nextFreeIndex() : *delta.index;
            callOfIndex_.emplace(*delta.index, slot);
            return slot;
        }
        const Call& call = calls_.at(known->second);
        if (hasId && !call.id.isEmpty() && *delta.id != call.id) {
            // A different id under a known index is another call: after index 0 with id "a", index
            // 0 with id "b" moves to a free slot, and later pieces of index 0 follow it there.
            known->second = nextFreeIndex();
        }
        return known->second;
    }
    const auto building = calls_.find(current_);
    if (building == calls_.end()) {
        return current_;
    }
    const Call& call = building->second;
    if (hasId && !call.id.isEmpty()) {
        return *delta.id == call.id ? current_ : nextFreeIndex();
    }
    // With no two ids to compare, a second non-empty name marks a new call; pieces with only
    // arguments stay with the current one.
    const bool secondName =
        delta.function && delta.function->name && !delta.function->name->isEmpty() && !call.name.isEmpty();
    return secondName ? nextFreeIndex() : current_;
}

void ToolCallMerger::add(const ToolCallDelta& delta) {
    const qint64 index = indexOf(delta);
    current_ = index;
    Call& call = calls_.try_emplace(index, Call{index, {}, {}, {}, {}}).first->second;
    if (delta.id && !delta.id->isEmpty()) {
        call.id = *delta.id;
    }
    if (delta.thoughtSignature && !delta.thoughtSignature->isEmpty()) {
        call.thoughtSignature = delta.thoughtSignature;
    }
    // Name and arguments grow by appending, while the id and signature above are replaced.
    if (delta.function) {
        if (delta.function->name) {
            call.name += *delta.function->name;
        }
        if (delta.function->arguments) {
            call.arguments += *delta.function->arguments;
        }
    }
}

void ToolCallMerger::add(const QList<ToolCallDelta>& deltas) {
    for (const ToolCallDelta& delta : deltas) {
        add(delta);
    }
}

void ToolCallMerger::add(const StreamEvent& event) {
    if (const auto* deltas = event.asToolCallDeltas()) {
        add(deltas->deltas);
    }
}

QList<ToolCallMerger::Call> ToolCallMerger::calls() const {
    QList<Call> list;
    list.reserve(qsizetype(calls_.size()));
    for (const auto& [index, call] : calls_) {
        list.append(call);
    }
    return list;
}

QList<ToolCall> ToolCallMerger::toolCalls() const {
    QList<ToolCall> list;
    list.reserve(qsizetype(calls_.size()));
    for (const auto& [index, call] : calls_) {
        list.append(ToolCall{call.id, call.name, call.arguments, call.thoughtSignature});
    }
    return list;
}

} // namespace tolva
