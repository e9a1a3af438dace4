// A long history at start-up and when one conversation of it is opened.
//
// The start: from the conversations file of 1,000 conversations of 50 messages
// to the sidebar's model (every conversation listed with its fields, nothing
// decoded, sorted into date sections), beside QJsonDocument parsing only the
// file's first conversation: the list must cost about what decoding one
// conversation does, not what decoding all of them does. Opening: the
// 10,000 messages of one conversation decoded from the bytes the file stores.
//
// Each reports its first call in the process beside the warm figure; for a
// first call that is the process's own, run one benchmark alone
// (--benchmark_filter=BM_StartToTheSidebarModel).
#include "core/conversation_coding.h"
#include "core/conversations_file.h"
#include "engine/conversation_list.h"
#include "paired_timing.h"
#include "sample_conversations.h"
#include "ui/sidebar/conversation_date_grouping.h"

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <malloc.h>

namespace tolva {
namespace {

using Steady = std::chrono::steady_clock;

// A conversations file in a temporary folder for the life of the process.
struct StoredHistory {
    explicit StoredHistory(bench::SampleHistorySize size) {
        bytes = encodeConversationsJson(bench::sampleConversations(size));
        path = folder.filePath(QStringLiteral("conversations.json"));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
    }

    QTemporaryDir folder;
    QString path;
    QByteArray bytes;
};

const StoredHistory& longHistory() {
    static const StoredHistory history(bench::SampleHistorySize{});
    return history;
}

const StoredHistory& longConversation() {
    static const StoredHistory history(bench::SampleHistorySize{.conversations = 1, .messagesEach = 10'000});
    return history;
}

// The sidebar's model of the file: what the window shows before any
// conversation is opened.
struct SidebarModel {
    ConversationList list;
    QList<ConversationSection> sections;
};

SidebarModel sidebarModel(const QString& path, Date now) {
    SidebarModel model;
    ConversationsFile file(path);
    if (auto loaded = file.load(); loaded && *loaded) {
        model.list.assign(std::move(**loaded));
    }
    QList<Conversation> shown;
    shown.reserve(model.list.size());
    for (const ListedConversation& conversation : model.list) {
        shown.append(conversation.conversation());
    }
    model.sections = ConversationDateGrouping(now).groupedConversations(shown);
    return model;
}

qint64 heapInUse() {
    return qint64(mallinfo2().uordblks);
}

void BM_StartToTheSidebarModel(benchmark::State& state) {
    const StoredHistory& history = longHistory();
    // The first conversation's bytes, as QJsonDocument would be handed them:
    // up to the second conversation, found by its title (the code measured
    // here must not run before its first call).
    const qsizetype secondTitle =
        history.bytes.indexOf(QStringLiteral(u"\"title\":\"Retry counter — Gespräch 1\"").toUtf8());
    const qsizetype second = history.bytes.lastIndexOf("{\"id\":", secondTitle);
    const QByteArray first = history.bytes.mid(1, second - 2);
    const Date now = Date::fromReferenceSeconds(787654321.0 + 86400 * 30);
    bench::PairedTiming pair(state, "first_conversation_qjsondocument", benchmark::kMillisecond);
    // The process's first call; the benchmark runs this function more than once.
    static double firstCallMs = -1;
    qint64 retained = 0;
    for (auto _ : state) {
        const auto started = Steady::now();
        const qint64 heapBefore = heapInUse();
        SidebarModel model;
        pair.ours([&] { model = sidebarModel(history.path, now); });
        retained = heapInUse() - heapBefore;
        if (firstCallMs < 0) {
            firstCallMs = std::chrono::duration<double, std::milli>(Steady::now() - started).count();
        }
        if (model.list.size() != 1000 || model.sections.isEmpty()) {
            state.SkipWithError("the file did not list its 1,000 conversations");
            break;
        }
        pair.floor([&] { benchmark::DoNotOptimize(QJsonDocument::fromJson(first)); });
    }
    state.counters["file_MB"] = history.bytes.size() / 1e6;
    state.counters["retained_heap_MB"] = retained / 1e6;
    state.counters["first_call_ms"] = firstCallMs;
}
BENCHMARK(BM_StartToTheSidebarModel)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2);

// Opening: the stored bytes read and decoded into its 10,000 messages.
void BM_DecodeTheLongConversationOnOpening(benchmark::State& state) {
    const StoredHistory& history = longConversation();
    ConversationsFile file(history.path);
    const auto loaded = file.load();
    if (!loaded || !*loaded) {
        state.SkipWithError("the file did not load");
        return;
    }
    const ListedConversation listed = (*loaded)->first();
    static double firstCallMs = -1;
    for (auto _ : state) {
        const auto started = Steady::now();
        auto decoded = listed.load();
        if (firstCallMs < 0) {
            firstCallMs = std::chrono::duration<double, std::milli>(Steady::now() - started).count();
        }
        if (!decoded || decoded->messages.size() != 10'000) {
            state.SkipWithError("the conversation did not decode");
            break;
        }
        benchmark::DoNotOptimize(decoded);
    }
    state.counters["conversation_MB"] = history.bytes.size() / 1e6;
    state.counters["first_call_ms"] = firstCallMs;
}
BENCHMARK(BM_DecodeTheLongConversationOnOpening)->Unit(benchmark::kMillisecond)->MinTime(2);

} // namespace
} // namespace tolva
