// The desktop's search over 10,000 stored conversations, asked over the session
// bus as GNOME Shell asks (GetInitialResultSet ['deploy'], then GetResultMetas
// of the first five hits), beside a plain scan of the same texts already in
// memory for the word (what answering without the index costs at least). The
// provider is the window-less stand-in the bus starts, over a conversations file
// written beforehand: first_call_ms is its start (reading the file, decoding and
// indexing every conversation) up to the first answer; each iteration then times
// one warm query and one scan, in turn. Run it on a bus of its own:
// dbus-run-session -- tolva_search_bench.
#include "bench_application.h"
#include "core/conversation_coding.h"
#include "first_call.h"
#include "paired_timing.h"
#include "platform/desktop_search_stand_in.h"

#include <QCoroTask>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>
#include <random>

namespace {

using namespace tolva;

constexpr int kConversations = 10000;
constexpr int kMessagesEach = 8;

// Words of two to four syllables; one conversation in forty mentions a deploy.
class History {
public:
    History() {
        std::mt19937 random(71);
        static const char* const syllables[] = {"ka", "lo", "mi", "ne", "sa", "tu", "ri", "vo", "pe", "da",
                                                "gu", "zo", "fi", "ha", "ju", "be", "co", "xi", "wa", "ny"};
        const auto pick = [&](int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(random)); };
        QStringList vocabulary;
        QSet<QString> seen;
        while (vocabulary.size() < 4000) {
            QString word;
            for (int s = 2 + pick(3); s > 0; --s) {
                word += QLatin1String(syllables[pick(20)]);
            }
            if (!seen.contains(word)) {
                seen.insert(word);
                vocabulary.append(word);
            }
        }
        const auto text = [&](int words) {
            QStringList picked;
            for (int i = 0; i < words; ++i) {
                picked.append(vocabulary[pick(vocabulary.size())]);
            }
            return picked.join(u' ');
        };
        const QString toolOutput = QStringLiteral("int main() { return 0; }\n").repeated(80);
        Date at = Date::fromReferenceSeconds(700000000);
        for (int c = 0; c < kConversations; ++c) {
            Conversation conversation = Conversation::make(text(4), at);
            for (int m = 0; m < kMessagesEach; ++m) {
                at = at.addingSeconds(7);
                QString content = text(20 + pick(40));
                if (m == 0 && c % 40 == 0) {
                    content += QStringLiteral(" deploy it to staging");
                }
                const Message::Role role = m % 2 ? Message::Role::assistant : Message::Role::user;
                conversation.messages.append(Message::make(role, content, {}, {}, at));
                if (m % 4 == 1) {
                    conversation.messages.append(Message::make(Message::Role::tool, toolOutput, {}, {}, at));
                }
            }
            conversation.updatedAt = at;
            texts.append(conversation.title);
            for (const Message& message : conversation.messages) {
                if (message.role != Message::Role::tool) {
                    texts.back() += u'\n' + message.content;
                }
            }
            conversations.append(std::move(conversation));
        }
    }

    QList<Conversation> conversations;
    // Title and messages of each, as a scan would read them.
    QStringList texts;
};

QStringList ask(QDBusConnection& client, const QString& method, const QVariantList& arguments) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(DesktopSearchProvider::kBusName, DesktopSearchProvider::kObjectPath,
                                       DesktopSearchProvider::kGnomeInterface, method);
    call.setArguments(arguments);
    // Waits with the event loop running: the provider answers in this process.
    const QDBusMessage reply = client.call(call, QDBus::BlockWithGui);
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
               ? reply.arguments().first().toStringList()
               : QStringList();
}

// The query GNOME Shell makes as the user types, and the descriptions it shows.
qsizetype query(QDBusConnection& client) {
    const QStringList ids =
        ask(client, QStringLiteral("GetInitialResultSet"), {QStringList{QStringLiteral("deploy")}});
    ask(client, QStringLiteral("GetResultMetas"), {ids.mid(0, 5)});
    return ids.size();
}

void BM_DesktopSearch10000Conversations(benchmark::State& state) {
    bench::ensureApplication();
    if (!QDBusConnection::sessionBus().isConnected()) {
        state.SkipWithError("needs a session bus of its own: dbus-run-session -- tolva_search_bench");
        return;
    }
    static const History history;
    static QTemporaryDir folder;
    static const QString path = [] {
        const QString file = folder.filePath(QStringLiteral("conversations.json"));
        QFile out(file);
        if (out.open(QIODevice::WriteOnly)) {
            out.write(encodeConversationsJson(history.conversations));
        }
        return file;
    }();
    static QDBusConnection client =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("asker"));
    static std::unique_ptr<DesktopSearchStandIn> standIn;
    qsizetype found = 0;
    bench::reportFirstCall(state, "desktop_search", benchmark::kMillisecond, [&] {
        standIn = std::make_unique<DesktopSearchStandIn>(DesktopSearchStandIn::Surroundings{
            .conversationsPath = path, .launch = [](const QStringList&) {}, .quit = [] {}});
        QCoro::waitFor(standIn->start());
        found = query(client);
    });
    bench::PairedTiming pair(state, "scan", benchmark::kMillisecond);
    qsizetype scanned = 0;
    for (auto _ : state) {
        pair.ours([&] { found = query(client); });
        pair.floor([&] {
            scanned = 0;
            for (const QString& text : history.texts) {
                scanned += text.contains(QLatin1String("deploy"), Qt::CaseInsensitive) ? 1 : 0;
            }
        });
    }
    state.counters["hits"] = double(found);
    state.counters["scan_hits"] = double(scanned);
}

BENCHMARK(BM_DesktopSearch10000Conversations)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(50);

} // namespace
