#include "core/conversation_coding.h"

#include <benchmark/benchmark.h>

namespace tolva {
namespace {

// A large conversations file: 200 conversations of 100 messages, with the tool
// calls, tool results and thread links an agent run leaves behind.
QList<Conversation> largeConversationList() {
    const QString prose =
        QStringLiteral(u"Please look at src/engine/agent_loop.cpp and explain why the retry "
                       u"counter resets — größer als erwartet. ")
            .repeated(3);
    QList<Conversation> conversations;
    Date now = Date::fromReferenceSeconds(787654321.123456);
    for (int c = 0; c < 200; ++c) {
        Conversation conversation = Conversation::make(QStringLiteral("Conversation %1").arg(c), now);
        const MessageThread thread =
            MessageThread::make(QUuid::createUuid(), QStringLiteral("Side question"), now);
        conversation.threads.append(thread);
        for (int m = 0; m < 100; ++m) {
            now = now.addingSeconds(1.25);
            Message message;
            switch (m % 4) {
            case 0:
                message = Message::make(Message::Role::user, prose, {}, {}, now);
                break;
            case 1:
                message = Message::make(
                    Message::Role::assistant, prose, {},
                    QList<ToolCall>{{QStringLiteral("call_%1").arg(m), QStringLiteral("read_file"),
                                     QStringLiteral("{\"path\":\"src/core/conversation.cpp\"}")}},
                    now);
                break;
            case 2:
                message = Message::make(Message::Role::tool, prose.repeated(4),
                                        QStringLiteral("call_%1").arg(m - 1), {}, now);
                break;
            default:
                message = Message::make(Message::Role::assistant, prose, {}, {}, now);
                break;
            }
            if (!conversation.messages.isEmpty()) {
                message.parentMessageId = conversation.messages.last().id;
                conversation.messages.last().children.append(message.id);
            }
            if (m >= 90) {
                message.threadId = thread.id;
            }
            conversation.messages.append(std::move(message));
        }
        conversation.updatedAt = now;
        conversations.append(std::move(conversation));
    }
    return conversations;
}

const QList<Conversation>& conversations() {
    static const QList<Conversation> list = largeConversationList();
    return list;
}

const QByteArray& encodedConversations() {
    static const QByteArray bytes = encodeConversationsJson(conversations());
    return bytes;
}

void BM_DecodeConversationsFile(benchmark::State& state) {
    const QByteArray& bytes = encodedConversations();
    for (auto _ : state) {
        auto decoded = decodeConversationsJson(bytes);
        if (!decoded) {
            state.SkipWithError("the generated file did not decode");
            break;
        }
        benchmark::DoNotOptimize(decoded);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes.size());
}
BENCHMARK(BM_DecodeConversationsFile)->Unit(benchmark::kMillisecond);

void BM_EncodeConversationsFile(benchmark::State& state) {
    const QList<Conversation>& list = conversations();
    for (auto _ : state) {
        QByteArray bytes = encodeConversationsJson(list);
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * encodedConversations().size());
}
BENCHMARK(BM_EncodeConversationsFile)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace tolva
