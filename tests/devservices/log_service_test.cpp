// The log service against a fake and the real journal: whole lines across reads,
// the entry cap, one child per service, Stop, and the crash-reports folder.

#include "devservices/coredump_reports.h"
#include "devservices/log_service.h"
#include "os/program_paths.h"
#include "support/event_wait.h"
#include "support/fake_program.h"
#include "support/files.h"
#include "support/fixtures.h"
#include "support/qt_printers.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cerrno>
#include <csignal>
#include <gtest/gtest.h>
#include <unistd.h>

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
    LogService service{Clock::system()};

    QString file(const QString& name) const { return dir.filePath(name); }
    void waitForEnd() {
        ASSERT_TRUE(waitUntil([&] { return !service.isStreaming(); }));
    }
};

TEST(LogLevels, EachEntryTakesItsLevelFromItsPriority) {
    // Recorded lines of `journalctl --output=json`, one per priority from 0 to 7.
    QFile file(test::fixturePath(u"devservices/journal/priorities.jsonl"_qs));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString recorded = QString::fromUtf8(file.readAll());
    const QList<LogEntry> entries = LogService::parseLine(recorded, Date::fromUnixSeconds(5));
    ASSERT_EQ(entries.size(), 10);
    const Level levels[] = {Level::fault,  Level::fault, Level::fault, Level::error, Level::notice,
                            Level::notice, Level::info,  Level::debug, Level::info,  Level::info};
    for (qsizetype i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries.at(i).level, levels[i]) << entries.at(i).message.toStdString();
    }
    // A message that says "error" is not an error: its priority decides.
    EXPECT_EQ(entries.at(3).message, u"pipewire[1702]: error: no such device"_qs);
    EXPECT_EQ(entries.at(1).message, u"kernel: alert: thermal limit"_qs);
    EXPECT_EQ(entries.at(6).subsystem, u"tolva"_qs);
    EXPECT_EQ(entries.at(6).category, u"app-tolva.scope"_qs);
    EXPECT_DOUBLE_EQ(entries.at(0).timestamp.unixSeconds(), 1797500000.0);
    // Bytes that are not UTF-8 come as an array; an entry without a time is dated when read.
    EXPECT_EQ(entries.at(8).message, u"cat[42]: caf\u00e9 \uFFFD"_qs);
    EXPECT_EQ(entries.at(9).message, u"bare"_qs);
    EXPECT_DOUBLE_EQ(entries.at(9).timestamp.unixSeconds(), 5.0);

    EXPECT_EQ(LogService::parseLine(u"one\n \t\r\ntwo\r"_qs, Date()).size(), 2);
    EXPECT_EQ(LogEntry::fromRaw(u"Notice"_qs), Level::notice);
    EXPECT_EQ(LogEntry::fromRaw(u"notice"_qs), std::nullopt);
    // The query keeps the debug level and asks for JSON.
    EXPECT_TRUE(LogService::journalArguments().contains(u"--output=json"_qs));
    EXPECT_TRUE(LogService::journalArguments().contains(u"--priority=debug"_qs));
}

TEST_F(LogServiceTest, EntriesAreExactlyTheLinesHoweverTheReadsCutThem) {
    // Cut inside a line and inside the two bytes of "é"; a blank line, a bad byte,
    // and no line feed at the end.
    FakeProgram journal(u"journalctl"_qs,
                        u"printf 'first li'; sleep 0.2\n"
                        "printf 'ne Error\\nsecond caf\\303'; sleep 0.2\n"
                        "printf '\\251 Notice\\n\\n  \\nbad \\377 byte\\nlast without feed'\n"_qs);
    service.startStreaming();
    EXPECT_TRUE(service.isStreaming());
    waitForEnd();
    EXPECT_EQ(messagesOf(service.entries()), (QStringList{u"first line Error"_qs, u"second café Notice"_qs,
                                                          u"bad \uFFFD byte"_qs, u"last without feed"_qs}));
    // Text that is not the journal's JSON says nothing of its level, whatever words it holds.
    EXPECT_EQ(service.entries().at(1).level, Level::info);
    EXPECT_EQ(journal.invocations().at(0).arguments, LogService::journalArguments());
    // The child ended by itself: the flag fell, and the console can say why.
    EXPECT_EQ(service.logProcess(), std::nullopt);
    EXPECT_EQ(service.streamEndReason(), u"journalctl ended (status 0)"_qs);
}

TEST_F(LogServiceTest, KeepsTheNewestFiveThousandEntries) {
    FakeProgram journal(u"journalctl"_qs,
                        u"i=1; while [ $i -le 4990 ]; do echo \"line $i\"; i=$((i+1)); done\n"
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
    ASSERT_TRUE(process.waitForFinished(test::hangBoundMs()));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();

    service.startStreaming();
    ASSERT_TRUE(waitUntil([&] { return service.logProcess().has_value() || !service.isStreaming(); }));
    ASSERT_TRUE(service.isStreaming()) << service.streamEndReason().toStdString();
    const qint64 group = *service.logProcess();
    service.stopStreaming();
    ASSERT_TRUE(waitUntil([&] { return reaped(group); }));
}

TEST_F(LogServiceTest, TheJournalsJsonFiltersByExactLevelAndTextIgnoringCase) {
    FakeProgram journal(
        u"journalctl"_qs,
        QStringLiteral("cat '%1'").arg(test::fixturePath(u"devservices/journal/priorities.jsonl"_qs)));
    service.startStreaming();
    waitForEnd();
    EXPECT_EQ(service.filteredEntries().size(), 10);
    service.setFilterLevel(Level::debug);
    EXPECT_EQ(messagesOf(service.filteredEntries()), QStringList{u"tolva[3100]: debug: tick"_qs});
    service.setFilterLevel(Level::fault);
    service.setFilterText(u"GNOME-SHELL"_qs);
    EXPECT_EQ(messagesOf(service.filteredEntries()),
              QStringList{u"gnome-shell[1811]: critical: JS stack overflow"_qs});
    // The unit counts as well.
    service.setFilterLevel(std::nullopt);
    service.setFilterText(u"pipewire.service"_qs);
    EXPECT_EQ(service.filteredEntries().size(), 1);
    service.setEntries({});
    EXPECT_TRUE(service.filteredEntries().isEmpty());
}

// A coredumpctl that lists the dumps of `dumps` (a JSON array in which USERID is
// the user's id) and answers info with a recorded text naming the pid asked for.
QString fakeCoredumpctl(const QString& dumps) {
    return QStringLiteral(
               "uid=$(id -u)\n"
               "case \"$3\" in\n"
               "list) printf '%s' '%1' | sed \"s/USERID/$uid/g\"; [ -n '%1' ] || { echo 'No coredumps "
               "found.' >&2; exit 1; } ;;\n"
               "info) pid=${4#COREDUMP_PID=}\n"
               "  printf '           PID: %s (crash)\\n        Signal: 11 (SEGV)\\n' \"$pid\"\n"
               "  printf '       Message: Process %s (crash) of user %s dumped core.\\n' \"$pid\" \"$uid\"\n"
               "  printf '                \\n                Stack trace of thread %s:\\n' \"$pid\"\n"
               "  printf '                #0  0x0000556 main (crash + 0x1139)\\n'\n"
               "  printf '                #1  0x00007f1 __libc_start_call_main (libc.so.6 + 0x271ca)\\n'\n"
               "  printf '                ELF object binary architecture: AMD x86-64\\n' ;;\n"
               "esac\n")
        .arg(dumps);
}

TEST_F(LogServiceTest, CrashReportsAreTheUsersNewestCoreDumpsWithTheirStackTraces) {
    QString dumps = u"["_qs;
    for (int i = 0; i < 23; ++i) {
        dumps +=
            QStringLiteral(R"({"time":%1,"pid":%2,"uid":USERID,"gid":1000,"sig":%3,"corefile":"present",)"
                           R"("exe":"/usr/bin/app%2","size":4096},)")
                .arg(1797500000000000LL + i * 1000000LL)
                .arg(100 + i)
                .arg(i == 22 ? 6 : 11);
    }
    // Another user's dump, newer than all: never shown.
    dumps += uR"({"time":1797600000000000,"pid":9,"uid":99999,"sig":11,"exe":"/usr/bin/theirs"}])"_qs;
    FakeProgram coredumpctl(u"coredumpctl"_qs, fakeCoredumpctl(dumps));

    service.loadCrashReports();
    ASSERT_TRUE(waitUntil([&] { return !service.crashReports().isEmpty(); }));
    EXPECT_TRUE(service.crashReportsAvailable());
    const QList<CrashReport>& reports = service.crashReports();
    ASSERT_EQ(reports.size(), 20);
    EXPECT_EQ(reports.first().processName, u"app122"_qs);
    EXPECT_EQ(reports.first().path, u"/usr/bin/app122"_qs);
    EXPECT_EQ(reports.first().exceptionType, u"SIGABRT"_qs);
    EXPECT_EQ(reports.at(1).exceptionType, u"SIGSEGV"_qs);
    EXPECT_EQ(reports.last().processName, u"app103"_qs);
    EXPECT_DOUBLE_EQ(reports.first().date.unixSeconds(), 1797500022.0);
    EXPECT_EQ(reports.first().threadBacktrace,
              u"Stack trace of thread 122:\n#0  0x0000556 main (crash + 0x1139)\n"
              "#1  0x00007f1 __libc_start_call_main (libc.so.6 + 0x271ca)\n"
              "ELF object binary architecture: AMD x86-64\n"_qs);
    EXPECT_TRUE(reports.first().rawContent.contains(u"PID: 122 (crash)"_qs));
    const QString uid = QString::number(::getuid());
    EXPECT_EQ(coredumpctl.invocations().at(0).arguments,
              (QStringList{u"--no-pager"_qs, u"--json=short"_qs, u"list"_qs, u"COREDUMP_UID="_qs + uid}));
    EXPECT_EQ(coredumpctl.invocations().at(1).arguments,
              (QStringList{u"--no-pager"_qs, u"-1"_qs, u"info"_qs, u"COREDUMP_PID=122"_qs,
                           u"COREDUMP_UID="_qs + uid}));

    // No dump: the list empties, and that is the all-clear.
    coredumpctl.setScriptBody(fakeCoredumpctl(QString()));
    service.loadCrashReports();
    ASSERT_TRUE(waitUntil([&] { return service.crashReports().isEmpty(); }));
    EXPECT_TRUE(service.crashReportsAvailable());
}

TEST_F(LogServiceTest, WithoutCoredumpctlTheCrashListSaysItCannotKnow) {
    ProgramPaths::shared().setOverride(u"coredumpctl"_qs, file(u"no-such-coredumpctl"_qs));
    service.loadCrashReports();
    ProgramPaths::shared().removeOverride(u"coredumpctl"_qs);
    EXPECT_FALSE(service.crashReportsAvailable());
    EXPECT_TRUE(service.crashReports().isEmpty());
}

TEST(CrashReportFields, AFieldIsTheFirstLineWithItsPrefix) {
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
        EXPECT_EQ(LogService::extractField(QString::fromUtf8(f.content), QString::fromUtf8(f.prefix)),
                  f.field)
            << f.content;
    }
    EXPECT_EQ(CoredumpReports::signalName(9), u"SIGKILL"_qs);
    EXPECT_EQ(CoredumpReports::signalName(250), u"signal 250"_qs);
    EXPECT_EQ(CoredumpReports::parseList(u"not json"_qs, 0), std::nullopt);
    EXPECT_EQ(CoredumpReports::parseList(u" \n"_qs, 0)->size(), 0);
}

} // namespace
} // namespace tolva
