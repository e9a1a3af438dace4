#pragma once

// A large, realistic conversation history for the benchmarks of the
// conversations file: what months of agent runs leave behind.

#include "core/conversation.h"

#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

namespace tolva::bench {

struct SampleHistorySize {
    int conversations = 1000;
    int messagesEach = 50;
};

// Each conversation: a system prompt, then rounds of a user request, an
// assistant turn calling a tool, the tool's result (source text full of
// characters JSON escapes), and an assistant answer, every message linked to
// the one before it. The last tenth of each conversation sits in a side thread,
// and every tenth conversation has a branch. Identifiers are fresh on each call;
// the size of the encoded text is the same every time.
inline QList<Conversation> sampleConversations(SampleHistorySize size = {}) {
    const QString request = QStringLiteral(
        u"Please look at src/engine/agent_loop.cpp and explain why the retry counter "
        u"resets — größer als erwartet, siehe „retry_after“.\nThen fix it and run the tests. ");
    const QString answer = QStringLiteral(
        u"The counter is reset in `resetAfterSuccess()` before the stream has ended, so a late "
        u"failure starts again from zero.\n\n```cpp\nif (stream.finished()) {\n    retries_ = 0;\n}\n```\n\n"
        u"I moved the reset behind the \"finished\" check; the tests pass (42 of 42). ✓ ");
    const QString toolResult =
        QStringLiteral(
            "#include \"engine/agent_loop.h\"\n\nnamespace tolva {\n\nvoid AgentLoop::resetAfterSuccess() "
            "{\n\tif (!stream_.finished()) {\n\t\treturn;\n\t}\n\tretries_ = 0;\n\tlog(\"reset \\\"%s\\\"\", "
            "name_);\n}\n\n} // namespace tolva\n")
            .repeated(6);
    const QString arguments =
        QStringLiteral(R"({"path":"src/engine/agent_loop.cpp","line_range":[120,180]})");

    QList<Conversation> list;
    list.reserve(size.conversations);
    Date now = Date::fromReferenceSeconds(787654321.123456);
    for (int c = 0; c < size.conversations; ++c) {
        Conversation conversation =
            Conversation::make(QStringLiteral(u"Retry counter — Gespräch %1").arg(c), now);
        const int threadStart = size.messagesEach - size.messagesEach / 10;
        std::optional<QUuid> threadId;
        for (int m = 0; m < size.messagesEach; ++m) {
            now = now.addingSeconds(1.337);
            Message message;
            if (m == 0) {
                message = Message::make(Message::Role::system,
                                        QStringLiteral("You are a careful coding agent."), {}, {}, now);
            } else {
                const QString callId = QStringLiteral("toolu_%1_%2").arg(c).arg(m - m % 4 + 2);
                switch (m % 4) {
                case 1:
                    message = Message::make(Message::Role::user, request, {}, {}, now);
                    break;
                case 2:
                    message =
                        Message::make(Message::Role::assistant, QString(), {},
                                      QList<ToolCall>{{callId, QStringLiteral("read_file"), arguments}}, now);
                    break;
                case 3:
                    message = Message::make(Message::Role::tool, toolResult, callId, {}, now);
                    break;
                default:
                    message = Message::make(Message::Role::assistant, answer, {}, QList<ToolCall>{}, now);
                    break;
                }
            }
            if (!conversation.messages.isEmpty()) {
                message.parentMessageId = conversation.messages.last().id;
                conversation.messages.last().children.append(message.id);
            }
            if (m == threadStart) {
                const MessageThread thread =
                    MessageThread::make(message.id, QStringLiteral("Side question"), now);
                threadId = thread.id;
                conversation.threads.append(thread);
                conversation.activeThreadId = thread.id;
                conversation.viewMode = Conversation::ConversationViewMode::threaded;
            }
            message.threadId = threadId;
            conversation.messages.append(std::move(message));
        }
        if (c % 10 == 0 && conversation.messages.size() > 4) {
            const Message& from = conversation.messages[4];
            conversation.branches.append(MessageBranch::make(from.id, QStringLiteral("Plan B"), now));
        }
        conversation.updatedAt = now;
        list.append(std::move(conversation));
    }
    return list;
}

// The default history, made once per process.
inline const QList<Conversation>& largeSampleHistory() {
    static const QList<Conversation> list = sampleConversations();
    return list;
}

} // namespace tolva::bench
