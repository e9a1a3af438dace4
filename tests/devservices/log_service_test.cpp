// The log service against a fake and the real journal: whole lines across reads,
// the entry cap, one child per service, Stop, and the crash-reports folder.

#include "devservices/log_service.h"
#include "os/program_paths.h"
#include "support/event_wait.h"
#include "support/fake_program.h"
#include "support/files.h"
#include "support/qt_printers.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThreadPool>

#include <cerrno>
#include <csignal>
#include <sys/stat.h>

#include <gtest/gtest.h>

namespace tolva {
namespace {

using test::FakeProgram;
using test::waitUntil;
using Level = LogEntry::LogLevel;

QStringList messagesOf(const QList<LogEntry>& entries) {
    QStringList messages;
    for (const LogEntry& entry : entries) {
        messages.append(entry.message);
    }
    return messages;
}

// Gone and reaped: not even a zombie is left.
bool reaped(qint64 pid) {
    return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

qint64 pidIn(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
}

using test::writeFile;

class LogServiceTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    LogService service{dir.filePath(u"DiagnosticReports"_qs), Clock::system()};

    QString file(const QString& name) const { return dir.filePath(name); }
    void waitForEnd() { ASSERT_TRUE(waitUntil([&] { return !service.isStreaming(); })); }
};

TEST(LogLevels, TheFirstWordOfErrorFaultNoticeDebugDecides) {
    const struct {
        const char* line;
        Level level;
    } cases[] = {
        {"kernel: Fault then Error", Level::error}, {"<Debug> then Notice", Level::notice},
        {"an error in lower case", Level::info},    {"<Fault> x", Level::fault},
        {"Debug", Level::debug},
    };
    for (const auto& c : cases) {
        const QList<LogEntry> entries = LogService::parseLine(QString::fromUtf8(c.line), Date());
        ASSERT_EQ(entries.size(), 1) << c.line;
        EXPECT_EQ(entries.at(0).level, c.level) << c.line;
    }
    EXPECT_EQ(LogService::parseLine(u"one\n \t\r\ntwo\r"_qs, Date()).size(), 2);
    EXPECT_EQ(LogEntry::fromRaw(u"Notice"_qs), Level::notice);
    EXPECT_EQ(LogEntry::fromRaw(u"notice"_qs), std::nullopt);
}

TEST_F(LogServiceTest, EntriesAreExactlyTheLinesHoweverTheReadsCutThem) {
    // Cut inside a line and inside the two bytes of "é"; a blank line, a bad byte,
    // and no line feed at the end.
    FakeProgram journal(u"journalctl"_qs, u"printf 'first li'; sleep 0.2\n"
                                          "printf 'ne Error\\nsecond caf\\303'; sleep 0.2\n"
                                          "printf '\\251 Notice\\n\\n  \\nbad \\377 byte\\nlast without feed'\n"_qs);
    service.startStreaming();
    EXPECT_TRUE(service.isStreaming());
    waitForEnd();
    EXPECT_EQ(messagesOf(service.entries()), (QStringList{u"first line Error"_qs, u"second café Notice"_qs,
                                                          u"bad \uFFFD byte"_qs, u"last without feed"_qs}));
    EXPECT_EQ(service.entries().at(1).level, Level::notice);
    EXPECT_EQ(journal.invocations().at(0).arguments, LogService::journalArguments());
    // The child ended by itself: the flag fell, and the console can say why.
    EXPECT_EQ(service.logProcess(), std::nullopt);
    EXPECT_EQ(service.streamEndReason(), u"journalctl ended (status 0)"_qs);
}

TEST_F(LogServiceTest, KeepsTheNewestFiveThousandEntries) {
    FakeProgram journal(u"journalctl"_qs, u"i=1; while [ $i -le 4990 ]; do echo \"line $i\"; i=$((i+1)); done\n"
                                          "sleep 0.2\n"
                                          "while [ $i -le 5010 ]; do echo \"line $i\"; i=$((i+1)); done\n"_qs);
    service.startStreaming();
    waitForEnd();
    ASSERT_EQ(service.entries().size(), LogService::kMaxEntries);
    EXPECT_EQ(service.entries().first().message, u"line 11"_qs);
    EXPECT_EQ(service.entries().last().message, u"line 5010"_qs);
}

TEST_F(LogServiceTest, TwoStartsLeaveOneChildAndStopEndsOneThatIgnoresTerm) {
    FakeProgram journal(u"journalctl"_qs, QStringLiteral("trap '' TERM\necho $$ >> '%1'\n"
                                                         "while :; do sleep 0.05; done\n")
                                              .arg(file(u"pids"_qs)));
    service.startStreaming();
    ASSERT_TRUE(waitUntil([&] { return QFile(file(u"pids"_qs)).size() > 0 && service.logProcess(); }));
    const qint64 first = pidIn(file(u"pids"_qs));
    service.startStreaming();
    ASSERT_TRUE(waitUntil([&] {
        QFile pids(file(u"pids"_qs));
        return pids.open(QIODevice::ReadOnly) && pids.readAll().count('\n') == 2;
    }));
    ASSERT_TRUE(waitUntil([&] { return reaped(first); }));
    EXPECT_TRUE(service.isStreaming());
    QFile pids(file(u"pids"_qs));
    ASSERT_TRUE(pids.open(QIODevice::ReadOnly));
    const qint64 second = pids.readAll().split('\n').at(1).toLongLong();
    EXPECT_FALSE(reaped(second));

    service.stopStreaming();
    EXPECT_FALSE(service.isStreaming());
    EXPECT_EQ(service.logProcess(), std::nullopt);
    EXPECT_TRUE(service.streamEndReason().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return reaped(second); }));
    service.stopStreaming();
    EXPECT_FALSE(service.isStreaming());
}

TEST_F(LogServiceTest, AMissingJournalSaysSoAndDoesNotStream) {
    ProgramPaths::shared().setOverride(u"journalctl"_qs, file(u"no-such-journalctl"_qs));
    service.startStreaming();
    ProgramPaths::shared().removeOverride(u"journalctl"_qs);
    EXPECT_FALSE(service.isStreaming());
    EXPECT_EQ(service.streamEndReason(), u"journalctl is not installed"_qs);
}

TEST_F(LogServiceTest, TheRealJournalTakesTheArgumentsAndItsFollowingChildEndsOnStop) {
    const std::optional<QString> journal = ProgramPaths::shared().resolve(u"journalctl"_qs);
    if (!journal) {
        GTEST_SKIP() << "journalctl is not installed";
    }
    QStringList once = LogService::journalArguments();
    once.removeAll(u"--follow"_qs);
    QProcess process;
    process.start(*journal, once);
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();

    service.startStreaming();
    ASSERT_TRUE(waitUntil([&] { return service.logProcess().has_value() || !service.isStreaming(); }));
    ASSERT_TRUE(service.isStreaming()) << service.streamEndReason().toStdString();
    const qint64 group = *service.logProcess();
    service.stopStreaming();
    ASSERT_TRUE(waitUntil([&] { return reaped(group); }));
}

TEST_F(LogServiceTest, FiltersByExactLevelAndTextIgnoringCase) {
    FakeProgram journal(u"journalctl"_qs, u"printf 'Error: disk FULL\\nError: net\\nNotice: disk\\n'"_qs);
    service.startStreaming();
    waitForEnd();
    EXPECT_EQ(service.filteredEntries().size(), 3);
    service.setFilterLevel(Level::error);
    service.setFilterText(u"full"_qs);
    EXPECT_EQ(messagesOf(service.filteredEntries()), QStringList{u"Error: disk FULL"_qs});
    service.setEntries({});
    EXPECT_TRUE(service.filteredEntries().isEmpty());
}

TEST_F(LogServiceTest, CrashReportsAreTheTwentyGreatestReadableNamesGreatestFirst) {
    const QString folder = file(u"DiagnosticReports"_qs);
    service.loadCrashReports();
    QCoreApplication::processEvents();
    ASSERT_TRUE(QDir().mkpath(folder));
    for (int i = 0; i < 25; ++i) {
        writeFile(QStringLiteral("%1/report-%2.ips").arg(folder).arg(i, 2, 10, QChar(u'0')),
              QStringLiteral("Process: App%1\n").arg(i).toUtf8());
    }
    ASSERT_TRUE(QDir().mkpath(folder + u"/report-90.ips"_qs));
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder + u"/report-91.ips"_qs).constData(), 0600), 0);
    writeFile(folder + u"/report-92.ips"_qs, "Process: caf\xe9\n");

    service.loadCrashReports();
    ASSERT_TRUE(waitUntil([&] { return !service.crashReports().isEmpty(); }));
    const QList<CrashReport>& reports = service.crashReports();
    ASSERT_EQ(reports.size(), 20);
    EXPECT_EQ(reports.first().processName, u"App24"_qs);
    EXPECT_EQ(reports.last().processName, u"App5"_qs);
    EXPECT_EQ(reports.first().path, folder + u"/report-24.ips"_qs);
    EXPECT_NEAR(reports.first().date.unixSeconds(),
                QFileInfo(reports.first().path).lastModified().toMSecsSinceEpoch() / 1000.0, 0.01);
    EXPECT_EQ(reports.first().exceptionType, u"Unknown"_qs);

    // A folder that goes away keeps the list as it was.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    service.loadCrashReports();
    QThreadPool::globalInstance()->waitForDone();
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(service.crashReports().size(), 20);
}

TEST(CrashReportFields, FieldsAndBacktraceFollowTheLineRules) {
    const struct {
        const char* content;
        const char* prefix;
        std::optional<QString> field;
    } fields[] = {
        {"x\n \tProcess:  Mail Process: x \nProcess: second", "Process:", u"Mail  x"_qs},
        {"Process:\n", "Process:", u""_qs},
        {"Exception Type:  EXC_CRASH (SIGABRT)\r\n", "Exception Type:", u"EXC_CRASH (SIGABRT)\r"_qs},
        {"No fields", "Process:", std::nullopt},
    };
    for (const auto& f : fields) {
        EXPECT_EQ(LogService::extractField(QString::fromUtf8(f.content), QString::fromUtf8(f.prefix)), f.field)
            << f.content;
    }

    QTemporaryDir dir;
    writeFile(dir.filePath(u"a"_qs), "Header\nThread 3 Crashed:\n0 libsystem\n1 App\n\nThread 4\n");
    writeFile(dir.filePath(u"b"_qs), "Thread 1\nnothing\n");
    writeFile(dir.filePath(u"c"_qs), "Thread 0:\n  \nframe\n");
    const std::optional<QList<CrashReport>> reports = LogService::readCrashReports(dir.path(), Date());
    ASSERT_TRUE(reports);
    ASSERT_EQ(reports->size(), 3);
    EXPECT_EQ(reports->at(0).threadBacktrace, u"Thread 0:\n  \nframe\n"_qs);
    EXPECT_EQ(reports->at(1).threadBacktrace, u""_qs);
    EXPECT_EQ(reports->at(1).processName, u"b"_qs);
    EXPECT_EQ(reports->at(2).threadBacktrace, u"Thread 3 Crashed:\n0 libsystem\n1 App\n"_qs);
}

} // namespace
} // namespace tolva
