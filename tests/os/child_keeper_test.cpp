#include "os/child_keeper.h"
#include "support/event_wait.h"
#include "support/files.h"
#include "support/process_state.h"
#include "support/temporary_home.h"

#include <QFile>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tolva {
namespace {

// Starts `script` with sh as the application's child modifier does: the
// shell is the program. Gives its id.
pid_t startKept(const QByteArray& script) {
    const ChildKeeper::Application self = ChildKeeper::current();
    const pid_t program = ::_Fork();
    if (program == 0) {
        ChildKeeper::splitInChild(self);
        ::execl("/bin/sh", "sh", "-c", script.constData(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return program;
}

// A stand-in for the application: a process of its own that starts `script`
// with a pipe of its own as the program's input, as the application's are, and
// then waits to be killed. Gives the stand-in's id.
pid_t applicationStarting(const QByteArray& script) {
    const pid_t application = ::_Fork();
    if (application != 0) {
        return application;
    }
    int input[2];
    if (::pipe(input) != 0 || ::dup2(input[0], STDIN_FILENO) < 0) {
        ::_exit(1);
    }
    ::close(input[0]);
    startKept(script);
    for (;;) {
        ::pause();
    }
}

// The keeper in the group that `group` leads, or 0.
qint64 keeperOf(qint64 group) {
    qint64 found = 0;
    test::someLiveProcess([&](const QString& process) {
        QFile stat(process + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly)) {
            return false;
        }
        // "pid (comm) state ppid pgrp ...": the name may hold spaces, not ")".
        const QByteArray line = stat.readAll();
        const qsizetype close = line.lastIndexOf(')');
        const QList<QByteArray> after = line.mid(close + 2).split(' ');
        if (!line.contains("(tolva-keeper)") || after.size() < 3 || after[2].toLongLong() != group) {
            return false;
        }
        found = line.left(line.indexOf(' ')).toLongLong();
        return true;
    });
    return found;
}

qint64 idIn(const QString& file) {
    QFile read(file);
    return read.open(QIODevice::ReadOnly) ? read.readAll().trimmed().toLongLong() : 0;
}

class ChildKeeperTest : public ::testing::Test {
protected:
    // The program writes its own id, then that of a child it started in the
    // background, and then runs `rest`.
    QByteArray script(const QByteArray& rest) const {
        return QStringLiteral("echo $$ > '%1.tmp' && mv '%1.tmp' '%1'; sleep 600 & echo $! > '%2.tmp' && "
                              "mv '%2.tmp' '%2'; ")
                   .arg(programFile, childFile)
                   .toUtf8() +
               rest;
    }
    // The ids of the program and of its child, once both are written.
    std::pair<qint64, qint64> started() const {
        EXPECT_TRUE(test::waitUntil([&] { return QFile::exists(programFile) && QFile::exists(childFile); }));
        return {idIn(programFile), idIn(childFile)};
    }

    test::TemporaryHome home;
    const QString programFile = home.file(QStringLiteral("program"));
    const QString childFile = home.file(QStringLiteral("child"));
};

TEST_F(ChildKeeperTest, AKilledApplicationTakesTheProgramWhatItStartedAndTheKeeperWithIt) {
    // One program waits to be ended; the other ends by itself once its input
    // closes with the application, as a server does, and leaves its child.
    for (const char* rest : {"wait", "read line"}) {
        SCOPED_TRACE(rest);
        QFile::remove(programFile);
        QFile::remove(childFile);
        const pid_t application = applicationStarting(script(rest));
        const auto [program, child] = started();
        ASSERT_GT(program, 0);
        ASSERT_GT(child, 0);
        qint64 keeper = 0;
        ASSERT_TRUE(test::waitUntil([&] { return (keeper = keeperOf(program)) > 0; }));
        ::kill(application, SIGKILL);
        ::waitpid(application, nullptr, 0);
        EXPECT_TRUE(test::waitUntil([&] {
            return test::processGone(program) && test::processGone(child) && test::processGone(keeper);
        }));
    }
}

TEST_F(ChildKeeperTest, TheProgramKeepsItsOwnIdAndStatusAndWhatItLeftEndsAfterIt) {
    // Here the test is the application; the program ends once told to.
    const QString go = home.file(QStringLiteral("go"));
    const pid_t program = startKept(
        script(QStringLiteral("while [ ! -e '%1' ]; do sleep 0.05; done; exit 3").arg(go).toUtf8()));
    const auto [written, child] = started();
    EXPECT_EQ(written, program);
    qint64 keeper = 0;
    ASSERT_TRUE(test::waitUntil([&] { return (keeper = keeperOf(program)) > 0; }));
    test::writeFile(go);
    int status = 0;
    ASSERT_EQ(::waitpid(program, &status, 0), program);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_TRUE(test::waitUntil([&] { return test::processGone(child) && test::processGone(keeper); }));
}

TEST_F(ChildKeeperTest, TheGroupsStopReachesTheProgramAndWhatItStartedButNotTheKeeper) {
    const pid_t program = startKept(script("wait"));
    const auto [written, child] = started();
    qint64 keeper = 0;
    ASSERT_TRUE(test::waitUntil([&] { return (keeper = keeperOf(program)) > 0; }));
    // As the application's close() asks: the program leads the group.
    EXPECT_EQ(::getpgid(pid_t(child)), program);
    ::kill(-program, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(program, &status, 0), program);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    // The keeper held the signal; it goes with the program.
    EXPECT_TRUE(test::waitUntil([&] { return test::processGone(child) && test::processGone(keeper); }));
}

} // namespace
} // namespace tolva
