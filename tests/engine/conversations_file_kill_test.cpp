// The conversations file's save path killed with SIGKILL at random moments:
// each time the file must decode whole and hold every save that was reported
// committed, so no crash ever leaves a mix of two saves or loses one.
#include "core/conversations_file.h"
#include "engine/conversation_list.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tolva {
namespace {

// Each trial starts a process and checks the whole file: the test command runs
// a sample, TOLVA_KILL_TRIALS=300 the full series.
int trials() {
    bool ok = false;
    const int asked = qEnvironmentVariableIntValue("TOLVA_KILL_TRIALS", &ok);
    return ok && asked > 0 ? asked : 60;
}
constexpr int kConversations = 120;
constexpr int kMessagesEach = 8;
// A save writes a generation: it renames the first conversation "save <n>",
// adds a message to one conversation, and every fifth save puts a new
// conversation in front.
constexpr int kNewConversationEvery = 5;

QString generationTitle(quint64 generation) {
    return QStringLiteral("save %1").arg(generation);
}

std::optional<quint64> generationOf(const QString& title) {
    bool ok = false;
    const quint64 generation = title.mid(5).toULongLong(&ok);
    return title.startsWith(u"save ") && ok ? std::optional(generation) : std::nullopt;
}

// How many conversations the file holds at a generation.
qsizetype conversationsAt(quint64 generation) {
    return kConversations + qsizetype(generation / kNewConversationEvery);
}

QList<Conversation> firstHistory() {
    QList<Conversation> list;
    for (int c = 0; c < kConversations; ++c) {
        Conversation conversation = Conversation::make(
            c == 0 ? generationTitle(0) : QStringLiteral("Talk %1").arg(c), Date::fromReferenceSeconds(c));
        for (int m = 0; m < kMessagesEach; ++m) {
            conversation.messages.append(
                Message::make(m % 2 ? Message::Role::assistant : Message::Role::user,
                              QStringLiteral("message %1 of \"%2\"\n").arg(m).arg(c).repeated(20), {}, {},
                              Date::fromReferenceSeconds(c + m)));
        }
        list.append(std::move(conversation));
    }
    return list;
}

// The child: saves generation after generation, as the chat does, and reports
// each one on `report` once its save has returned. It never returns.
[[noreturn]] void saveUntilKilled(const QString& path, int report) {
    ConversationsFile file(path);
    auto loaded = file.load();
    if (!loaded || !*loaded) {
        _exit(3);
    }
    ConversationList list;
    list.assign(std::move(**loaded));
    quint64 generation = generationOf(list.first().title()).value_or(0);
    for (;;) {
        ++generation;
        list.setTitle(0, generationTitle(generation));
        const qsizetype changed = 1 + qsizetype(generation % (list.size() - 1));
        list.update(changed, [generation](Conversation& conversation) {
            conversation.messages.append(
                Message::make(Message::Role::user, QStringLiteral("generation %1").arg(generation)));
            return true;
        });
        if (generation % kNewConversationEvery == 0) {
            // The generation's title moves to the new conversation in front.
            list.prepend(Conversation::make(generationTitle(generation)));
            list.setTitle(1, QStringLiteral("In front until %1").arg(generation));
        }
        const QList<ListedConversation> snapshot = list.snapshot();
        const auto saved = file.save(snapshot);
        if (!saved) {
            _exit(4);
        }
        QList<WrittenConversation> written;
        for (qsizetype i = 0; i < snapshot.size(); ++i) {
            written.append({snapshot.at(i).id(), snapshot.at(i).revision(), saved->at(i)});
        }
        list.adoptWritten(written);
        list.releaseDecoded({});
        const QByteArray line = QByteArray::number(generation) + '\n';
        if (::write(report, line.constData(), size_t(line.size())) != line.size()) {
            _exit(5);
        }
    }
}

// The generations a child reports on a pipe, read as they come.
class Reports {
public:
    explicit Reports(int descriptor) : descriptor_(descriptor) {}

    // Waits for the first whole line; false when the child closed the pipe (or
    // went quiet for a minute: a hang) first.
    bool awaitFirst() {
        while (!text_.contains('\n')) {
            pollfd ready{.fd = descriptor_, .events = POLLIN, .revents = 0};
            if (::poll(&ready, 1, 60000) <= 0 || !readSome()) {
                return false;
            }
        }
        return true;
    }

    // The last generation reported once the pipe is closed: only whole lines
    // count, the last one may be cut off.
    std::optional<quint64> last() {
        while (readSome()) {
        }
        const QList<QByteArray> lines = text_.split('\n');
        for (qsizetype i = lines.size() - 2; i >= 0; --i) {
            bool ok = false;
            const quint64 generation = lines.at(i).toULongLong(&ok);
            if (ok) {
                return generation;
            }
        }
        return std::nullopt;
    }

private:
    bool readSome() {
        char buffer[4096];
        const ssize_t got = ::read(descriptor_, buffer, sizeof buffer);
        if (got <= 0) {
            return false;
        }
        text_.append(buffer, got);
        return true;
    }

    int descriptor_;
    QByteArray text_;
};

TEST(ConversationsFileKilled, EveryKillLeavesTheLastCommittedSaveOrTheNextWholeAndNeverAMix) {
    // The kills test what outlives the process, not the machine: on a memory
    // file system the writer's flush to the disk costs nothing, so the trials
    // measure saves rather than the disk's queue.
    const QString shared = QStringLiteral("/dev/shm");
    QTemporaryDir folder(QFileInfo(shared).isDir() && QFileInfo(shared).isWritable()
                             ? shared + QStringLiteral("/tolva-killed-saves-XXXXXX")
                             : QDir::tempPath() + QStringLiteral("/tolva-killed-saves-XXXXXX"));
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("conversations.json"));
    ASSERT_TRUE(ConversationsFile(path).saveDecoded(firstHistory()).has_value());
    QRandomGenerator random(57);
    quint64 committed = 0;
    const int count = trials();
    for (int trial = 0; trial < count; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        int pipe[2];
        ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipe[0]);
            saveUntilKilled(path, pipe[1]);
        }
        ::close(pipe[1]);
        Reports reports(pipe[0]);
        // Once the child saves, the kill falls anywhere in the saves after it.
        const bool saving = reports.awaitFirst();
        if (saving) {
            ::usleep(useconds_t(random.bounded(0, 30000)));
        }
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself with " << WEXITSTATUS(status);
        ASSERT_TRUE(saving) << "the child never reported a save";
        const std::optional<quint64> reported = reports.last();
        ::close(pipe[0]);
        ASSERT_TRUE(reported.has_value());
        committed = *reported;

        // Whole: every conversation decodes, and the file is one generation.
        ConversationsFile file(path);
        const auto decoded = file.loadDecoded();
        ASSERT_TRUE(decoded.has_value() && decoded->has_value()) << "the file does not decode";
        const std::optional<quint64> generation = generationOf((*decoded)->first().title);
        ASSERT_TRUE(generation.has_value());
        // Not lost: the last save reported, or the one after it, which may have
        // landed before its report.
        ASSERT_TRUE(*generation == committed || *generation == committed + 1)
            << "the file holds generation " << *generation << ", the last committed was " << committed;
        ASSERT_EQ((*decoded)->size(), conversationsAt(*generation));
        committed = *generation;
    }
    // Every trial committed a save before its kill, most of them more.
    EXPECT_GT(committed, quint64(count));
}

} // namespace
} // namespace tolva
