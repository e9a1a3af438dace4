#include "providers/tool_call_merger.h"

namespace tolva {

void ToolCallMerger::add(const ToolCallDelta& delta) {
    const qint64 index = delta.index.value_or(0);
    Call& call = calls_.try_emplace(index, Call{index, {}, {}, {}, {}}).first->second;
    if (delta.id && !delta.id->isEmpty()) {
        call.id = *delta.id;
    }
    if (delta.thoughtSignature && !delta.thoughtSignature->isEmpty()) {
        call.thoughtSignature = delta.thoughtSignature;
    }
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
