#include "engine/request_messages.h"

#include "core/conversation_tool_calls.h"
#include "core/graphemes.h"
#include "engine/chat_view_model.h"
#include "engine/chat_view_model_private.h"

#include <QStringList>
#include <algorithm>
#include <limits>

namespace tolva {

namespace RequestMessages {

namespace {

using Role = Message::Role;

qint64 quarterTokens(const QString& text) {
    return std::max<qint64>(Graphemes::count(text) / 4, 1);
}

// The estimate of `messages`, counted only until it passes `stopAbove`: a long
// session's history is far over the budget, and what is kept of it is counted
// again when it is cut.
qint64 estimateTokens(const QList<Message>& messages, qint64 stopAbove = std::numeric_limits<qint64>::max()) {
    qint64 total = 0;
    for (const Message& message : messages) {
        total += estimateMessageTokens(message);
        if (total > stopAbove) {
            break;
        }
    }
    return total;
}

bool hasToolCalls(const Message& message) {
    return message.role == Role::assistant && message.toolCalls && !message.toolCalls->isEmpty();
}

// The history without its system messages, as the units that are kept or dropped
// whole: an assistant message with its tool results, or any other single message.
// Expects a paired history, in which every tool message follows its call.
QList<QList<Message>> groupsOf(const QList<Message>& others) {
    QList<QList<Message>> groups;
    for (const Message& message : others) {
        if (message.role == Role::tool && !groups.isEmpty()) {
            groups.last().append(message);
        } else {
            groups.append(QList<Message>{message});
        }
    }
    return groups;
}

qsizetype newestUserGroup(const QList<QList<Message>>& groups) {
    for (qsizetype g = groups.size() - 1; g >= 0; --g) {
        if (groups[g].first().role == Role::user) {
            return g;
        }
    }
    return -1;
}

void cutLongToolMessages(QList<Message>& group, Date now) {
    for (Message& message : group) {
        if (message.role == Role::tool && message.content.size() > kToolMessageCutChars &&
            Graphemes::count(message.content) > kToolMessageCutChars) {
            message = Message::make(
                Role::tool, ConversationToolCalls::truncateToolResult(message.content, kToolMessageCutChars),
                message.toolCallId, std::nullopt, now);
        }
    }
}

// Every tool result of `group` cut alike, so that the group takes about
// `targetTokens`, though never below kLeastToolResultChars a result.
void cutToolMessagesToFit(QList<Message>& group, qint64 targetTokens, Date now) {
    qint64 others = 0;
    qsizetype results = 0;
    for (const Message& message : group) {
        if (message.role == Role::tool) {
            ++results;
        } else {
            others += estimateMessageTokens(message);
        }
    }
    if (results == 0) {
        return;
    }
    // Each result keeps its own 4 tokens and the cut's marker.
    const qint64 perResultTokens = (targetTokens - others) / results - 4;
    const qsizetype chars = std::max<qsizetype>(perResultTokens * 4 - kCutMarkerChars, kLeastToolResultChars);
    for (Message& message : group) {
        if (message.role == Role::tool && message.content.size() > chars &&
            Graphemes::count(message.content) > chars) {
            message =
                Message::make(Role::tool, ConversationToolCalls::truncateToolResult(message.content, chars),
                              message.toolCallId, std::nullopt, now);
        }
    }
}

} // namespace

qint64 estimateMessageTokens(const Message& message) {
    qint64 tokens = quarterTokens(message.content) + 4;
    if (message.toolCalls) {
        for (const ToolCall& call : *message.toolCalls) {
            tokens += quarterTokens(call.name) + quarterTokens(call.arguments) + 18;
        }
    }
    return tokens;
}

QList<Message> pairToolResults(const QList<Message>& history, Date now) {
    QList<Message> paired;
    paired.reserve(history.size());
    qsizetype i = 0;
    while (i < history.size()) {
        const Message& message = history[i++];
        if (message.role == Role::tool) {
            // No assistant message right before it made the call it answers.
            continue;
        }
        paired.append(message);
        if (!hasToolCalls(message)) {
            continue;
        }
        QList<const Message*> results;
        QList<const Message*> notes;
        for (; i < history.size() && (history[i].role == Role::tool || history[i].role == Role::system);
             ++i) {
            (history[i].role == Role::tool ? results : notes).append(&history[i]);
        }
        for (const ToolCall& call : *message.toolCalls) {
            const auto answer = std::find_if(results.begin(), results.end(), [&call](const Message* result) {
                return result && result->toolCallId.value_or(QString()) == call.id;
            });
            if (answer != results.end()) {
                paired.append(**answer);
                *answer = nullptr;
            } else {
                paired.append(Message::make(Role::tool, ConversationToolCalls::kCallNotRunResult, call.id,
                                            std::nullopt, now));
            }
        }
        for (const Message* note : notes) {
            paired.append(*note);
        }
    }
    return paired;
}

QList<Message> truncateMessages(const QList<Message>& messages, qint64 targetTokens, Date now) {
    QList<Message> system;
    QList<Message> others;
    for (const Message& message : pairToolResults(messages, now)) {
        (message.role == Role::system ? system : others).append(message);
    }

    qint64 remaining = targetTokens - estimateTokens(system);
    if (remaining <= 0 && system.size() > 1) {
        system = QList<Message>{system.last()};
        remaining = targetTokens - estimateTokens(system);
    }
    remaining = std::max(remaining, kHistoryFloorTokens);

    const QList<QList<Message>> groups = groupsOf(others);
    const qsizetype newestUser = newestUserGroup(groups);
    // The run's own latest calls, answered after the newest user message: were
    // they dropped, the model would see its question unanswered and ask for the
    // same calls again, round after round. They are kept, their results cut
    // further where the group would not fit beside the newest user message.
    const qsizetype newestTurn =
        !groups.isEmpty() && groups.size() - 1 > newestUser && hasToolCalls(groups.last().first())
            ? groups.size() - 1
            : -1;
    QList<QList<Message>> keptNewestFirst;
    qsizetype keptCount = 0;
    qint64 total = 0;
    bool full = false;
    for (qsizetype g = groups.size() - 1; g >= 0; --g) {
        QList<Message> group = groups[g];
        cutLongToolMessages(group, now);
        qint64 tokens = estimateTokens(group);
        if (g == newestTurn && tokens > remaining) {
            const qint64 question = newestUser >= 0 ? estimateTokens(groups[newestUser]) : 0;
            cutToolMessagesToFit(group, remaining - question, now);
            tokens = estimateTokens(group);
        }
        full = full || total + tokens > remaining;
        if (!full || g == newestUser || g == newestTurn) {
            total += tokens;
            keptCount += group.size();
            keptNewestFirst.append(std::move(group));
        }
        // Once the walk has stopped and the newest user message is in, nothing
        // older is kept.
        if (full && (newestUser < 0 || g <= newestUser)) {
            break;
        }
    }

    QList<Message> result = system;
    const qsizetype dropped = others.size() - keptCount;
    if (dropped > 0) {
        result.append(
            Message::make(Role::system,
                          QStringLiteral("[Context note: ") + QString::number(dropped) +
                              QStringLiteral(" earlier messages were omitted to fit context window. The "
                                             "most recent messages are preserved.]"),
                          std::nullopt, std::nullopt, now));
    }
    for (auto group = keptNewestFirst.crbegin(); group != keptNewestFirst.crend(); ++group) {
        result.append(*group);
    }
    return result;
}

qint64 historyBudget(const EnhancedAIModel& model) {
    return model.contextWindow - model.maxOutput - kReservedTokens;
}

QList<Message> buildRequest(const RequestInput& input) {
    QString prompt = input.prompt;
    QStringList notes;
    if (input.intent != AppleIntelligence::UserIntent::general) {
        notes.append(QStringLiteral("[User intent: ") + AppleIntelligence::label(input.intent) + u']');
    }
    if (input.userFrustrated) {
        notes.append(QStringLiteral("[User appears frustrated — be empathetic, acknowledge the difficulty, "
                                    "and focus on solutions.]"));
    }
    if (!notes.isEmpty()) {
        prompt += QStringLiteral("\n\n") + notes.join(u'\n');
    }

    QList<Message> request;
    if (!prompt.isEmpty()) {
        request.append(Message::make(Message::Role::system, prompt, std::nullopt, std::nullopt, input.now));
    }
    if (!input.history) {
        return request;
    }
    QList<Message> history = pairToolResults(*input.history, input.now);
    // Tool calls are counted: a written file's text travels in its call's
    // arguments. So is the system message, which shares the context.
    const qint64 promptTokens = request.isEmpty() ? 0 : estimateMessageTokens(request.constFirst());
    const qint64 budget = std::max(input.budgetTokens - promptTokens, kHistoryFloorTokens);
    if (estimateTokens(history, budget) > budget) {
        history = truncateMessages(history, budget, input.now);
    }
    request.append(history);
    return request;
}

} // namespace RequestMessages

QList<Message> ChatViewModel::buildAPIMessages(const std::optional<QString>& cachedPrompt) {
    std::optional<QList<Message>> history;
    if (currentConversation_) {
        history = currentConversation_->messages;
    }
    return requestMessages(cachedPrompt ? *cachedPrompt : effectiveAgentConfig().prompt, std::move(history));
}

// The request for `history` (none: no conversation) under `prompt`, with the
// notes on the user's latest message.
// `toolTokens`: what the request's tool definitions take of the context.
QList<Message> ChatViewModel::requestMessages(const QString& prompt, std::optional<QList<Message>> history,
                                              qint64 toolTokens) const {
    RequestMessages::RequestInput input;
    input.prompt = prompt;
    input.intent = d_->lastUserIntent_;
    input.userFrustrated = d_->lastUserSentiment_ == UserSentiment::frustrated;
    input.history = std::move(history);
    // The tools travel in the same context: the history gets what they leave.
    input.budgetTokens = RequestMessages::historyBudget(d_->selectedModel_) - toolTokens;
    input.now = d_->clock_.now();
    return RequestMessages::buildRequest(input);
}

} // namespace tolva
