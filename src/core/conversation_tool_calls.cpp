#include "core/conversation_tool_calls.h"

#include "core/graphemes.h"
#include "core/uuid_text.h"

#include <QHash>
#include <QSet>
#include <QUuid>
#include <QVarLengthArray>
#include <algorithm>
#include <utility>

namespace tolva::ConversationToolCalls {

namespace {

using Role = Message::Role;

bool hasCalls(const Message& message) {
    return message.role == Role::assistant && message.toolCalls && !message.toolCalls->isEmpty();
}

// Past the tool and system messages right after the message at `index`: where
// its calls' answers stand.
qsizetype answersEnd(const QList<Message>& messages, qsizetype index) {
    qsizetype end = index + 1;
    while (end < messages.size() &&
           (messages.at(end).role == Role::tool || messages.at(end).role == Role::system)) {
        ++end;
    }
    return end;
}

bool isNameless(const ToolCall& call) {
    return call.name.trimmed().isEmpty();
}

// Whether each call has a name and an id that no other call of the message has,
// as nearly every stored message's calls do: found without a copy or a table,
// for the few calls a message makes.
bool areSound(const QList<ToolCall>& calls) {
    constexpr qsizetype kComparedAtMost = 16;
    if (calls.size() > kComparedAtMost) {
        return false;
    }
    for (qsizetype i = 0; i < calls.size(); ++i) {
        const ToolCall& call = calls.at(i);
        if (call.id.isEmpty() || isNameless(call) ||
            std::any_of(calls.cbegin(), calls.cbegin() + i,
                        [&call](const ToolCall& earlier) { return earlier.id == call.id; })) {
            return false;
        }
    }
    return true;
}

// Gives the calls of the message at `index` fresh ids where an earlier call has
// theirs, renaming the results that answer them, and names the nameless.
bool repairCalls(QList<Message>& messages, qsizetype index, qsizetype end) {
    if (areSound(*messages.at(index).toolCalls)) {
        return false;
    }
    QList<ToolCall> calls = *messages.at(index).toolCalls;
    QHash<QString, QList<qsizetype>> resultsById;
    for (qsizetype i = index + 1; i < end; ++i) {
        const Message& message = messages.at(i);
        if (message.role == Role::tool && message.toolCallId) {
            resultsById[*message.toolCallId].append(i);
        }
    }
    bool changed = false;
    QSet<QString> taken;
    QHash<QString, qsizetype> seen;
    for (ToolCall& call : calls) {
        if (isNameless(call)) {
            call.name = kNamelessCallName;
            changed = true;
        }
        const QString stored = call.id;
        const qsizetype occurrence = seen.value(stored, 0);
        seen.insert(stored, occurrence + 1);
        if (!stored.isEmpty() && !taken.contains(stored)) {
            taken.insert(stored);
            continue;
        }
        QString fresh;
        do {
            fresh = generatedId(QStringLiteral("call_"));
        } while (taken.contains(fresh));
        call.id = fresh;
        taken.insert(fresh);
        changed = true;
        const QList<qsizetype> results = resultsById.value(stored);
        if (occurrence < results.size()) {
            messages[results.at(occurrence)].toolCallId = fresh;
        }
    }
    if (changed) {
        messages[index].toolCalls = std::move(calls);
    }
    return changed;
}

} // namespace

QString generatedId(const QString& prefix) {
    return prefix + uuidText(QUuid::createUuid()).left(8);
}

bool answerOpenCalls(QList<Message>& messages, const QString& result) {
    bool changed = false;
    for (qsizetype index = 0; index < messages.size(); ++index) {
        if (!hasCalls(messages.at(index))) {
            continue;
        }
        const qsizetype end = answersEnd(messages, index);
        // A result answers one call: two calls with one id need two results.
        QVarLengthArray<bool, 16> used(end - index - 1);
        std::fill(used.begin(), used.end(), false);
        QList<Message> missing;
        const Message& assistant = messages.at(index);
        for (const ToolCall& call : *assistant.toolCalls) {
            bool answered = false;
            for (qsizetype i = index + 1; i < end && !answered; ++i) {
                const Message& message = messages.at(i);
                if (!used.at(i - index - 1) && message.role == Role::tool && message.toolCallId == call.id) {
                    used[i - index - 1] = true;
                    answered = true;
                }
            }
            if (!answered) {
                // The assistant's time keeps the answer right after it in a view by time.
                missing.append(Message::make(Role::tool, result, call.id, std::nullopt, assistant.timestamp));
            }
        }
        for (qsizetype i = 0; i < missing.size(); ++i) {
            messages.insert(end + i, std::move(missing[i]));
        }
        changed = changed || !missing.isEmpty();
        index = end + missing.size() - 1;
    }
    return changed;
}

bool repairStored(QList<Message>& messages) {
    bool changed = false;
    for (qsizetype index = 0; index < messages.size(); ++index) {
        const Message& message = messages.at(index);
        if (message.role == Role::tool && message.content == kRunningResult) {
            messages[index].content = kInterruptedResult;
            changed = true;
        } else if (hasCalls(message)) {
            changed = repairCalls(messages, index, answersEnd(messages, index)) || changed;
        }
    }
    return answerOpenCalls(messages, kInterruptedResult) || changed;
}

QString truncateToolResult(const QString& text, qsizetype maxChars) {
    maxChars = std::max<qsizetype>(maxChars, 0);
    // A text of no more code units than the limit has no more characters either.
    if (text.size() <= maxChars) {
        return text;
    }
    const qsizetype characters = Graphemes::count(text);
    if (characters <= maxChars) {
        return text;
    }
    const qsizetype head = 3 * maxChars / 4;
    const qsizetype tail = maxChars / 4;
    return Graphemes::prefix(text, head) + QStringLiteral("\n\n[... ") +
           QString::number(characters - head - tail) + QStringLiteral(" characters omitted ...]\n\n") +
           Graphemes::suffix(text, tail);
}

} // namespace tolva::ConversationToolCalls
