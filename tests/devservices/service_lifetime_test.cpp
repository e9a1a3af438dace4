// Services that go away while their children still run, each on a virtual clock
// that goes with it: the long-running children end with the service, the short
// ones stop as soon as the loop turns, and nothing they leave behind reaches the
// freed clock (the sanitized build reports any read of it).

#include "devservices/build_service.h"
#include "devservices/git_service.h"
#include "devservices/log_service.h"
#include "devservices/profiling_recorder.h"
#include "os/user_defaults.h"
#include "support/event_wait.h"
#include "support/fake_program.h"
#include "support/process_state.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using test::FakeProgram;
using test::processGone;
using test::waitUntil;

// The fakes write their process ids into files in the temporary folder, and the tests read them
// back to learn which children have started and which are gone. Each test puts the service and its
// clock in an inner block, so that leaving the block destroys both while children are running.
class ServiceLifetime : public ::testing::Test {
protected:
    QString path(const QString& name) const { return dir.filePath(name); }
    // Single quotes keep the shell from splitting or expanding the path; the path itself must not
    // contain one.
    QString quoted(const QString& name) const { return u'\'' + path(name) + u'\''; }

    // The pids the fakes appended to `name`, one a line.
    QList<qint64> pids(const QString& name) const {
        QFile file(path(name));
        QList<qint64> found;
        // A file that no fake has written yet gives an empty list, which lets callers poll from
        // the start.
        if (file.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : file.readAll().split('\n')) {
                // The piece after the last line break is empty and converts to 0, so it is
                // dropped.
                if (const qint64 pid = line.trimmed().toLongLong(); pid > 0) {
                    found.append(pid);
                }
            }
        }
        return found;
    }
    // True for an empty list as well, so wait until the expected ids have been written before
    // relying on it.
    bool allGone(const QString& name) const {
        const QList<qint64> found = pids(name);
        return std::all_of(found.begin(), found.end(), processGone);
    }

    // Turns the loop for a while, so whatever the services left queued runs.
    static void drain() {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 300) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
    }

    QTemporaryDir dir;
};

TEST_F(ServiceLifetime, ABuildServiceEndsItsBuildWithItAndItsToolsAtTheNextTurn) {
    // The build needs a selected scheme, and the service gets one from this scheme file in the
    // project.
    QDir().mkpath(path(u"App/App.xcodeproj/xcshareddata/xcschemes"_qs));
    QFile scheme(path(u"App/App.xcodeproj/xcshareddata/xcschemes/App.xcscheme"_qs));
    ASSERT_TRUE(scheme.open(QIODevice::WriteOnly));
    scheme.write("<Scheme/>");
    scheme.close();
    const QString hang = QStringLiteral("while :; do sleep 0.05; done\n");
    // The device list and the settings query never answer; the build runs on.
    FakeProgram xcrun(u"xcrun"_qs, QStringLiteral("echo $$ >> %1\n").arg(quoted(u"tools"_qs)) + hang);
    // A settings query records itself under "tools" and hangs. Any other call records itself under
    // "build" and turns into sleep by exec, so the recorded id is that of the process that keeps
    // running.
    FakeProgram xcodebuild(u"xcodebuild"_qs,
                           QStringLiteral("case \"$*\" in *-showBuildSettings*) echo $$ >> %1\n%2;; esac\n"
                                          "echo $$ > %3\nexec sleep 1000\n")
                               .arg(quoted(u"tools"_qs), hang, quoted(u"build"_qs)));
    {
        // Declared first and so destroyed last: the service is taken down while its clock still
        // exists, and anything that runs after the block finds the clock gone.
        ManualClock clock;
        UserDefaults defaults(path(u"defaults.json"_qs), clock);
        BuildService service(defaults, clock);
        const QString root = path(u"App"_qs);
        service.refresh(Project{.name = u"App"_qs,
                                .rootPath = root,
                                .kind = ProjectKind::xcodeproj,
                                .containerPath = root + u"/App.xcodeproj"_qs});
        ASSERT_TRUE(waitUntil([&] { return service.selectedScheme().has_value(); }));
        service.build();
        // Two ids under "tools" are the device list and the settings query, so all three children
        // are running when the block ends.
        ASSERT_TRUE(waitUntil([&] { return pids(u"tools"_qs).size() == 2 && !pids(u"build"_qs).isEmpty(); }));
    }
    // No waiting here: the build has to be gone by the time the service's destructor has returned.
    // The tools are given turns of the loop.
    EXPECT_TRUE(processGone(pids(u"build"_qs).value(0)));
    EXPECT_TRUE(waitUntil([&] { return allGone(u"tools"_qs); }));
    drain();
}

TEST_F(ServiceLifetime, ALogServiceEndsItsJournalWithItAndReadsNothingMore) {
    FakeProgram journal(
        u"journalctl"_qs,
        QStringLiteral("echo $$ > %1\nwhile :; do echo line; sleep 0.01; done\n").arg(quoted(u"journal"_qs)));
    {
        ManualClock clock;
        LogService service(clock);
        service.startStreaming();
        // Entries must have arrived while the process still runs, so that the service goes away in
        // the middle of a busy stream.
        ASSERT_TRUE(waitUntil([&] { return !service.entries().isEmpty() && service.logProcess(); }));
    }
    EXPECT_TRUE(processGone(pids(u"journal"_qs).value(0)));
    drain();
}

TEST_F(ServiceLifetime, AnUnstageWhoseServiceWentAwayStartsNoWrite) {
    // The rev-parse call reports its id and then waits for the gate file, status lists one staged
    // change, and any restore or --cached call leaves its arguments in "writes".
    FakeProgram git(u"git"_qs,
                    QStringLiteral("case \"$*\" in\n"
                                   " *rev-parse*) echo $$ > %1; while [ ! -e %2 ]; do sleep 0.02; done;"
                                   " echo abc;;\n"
                                   " *status*) printf 'M  a.txt\\n';;\n"
                                   " *restore*|*--cached*) echo \"$*\" >> %3;;\n"
                                   "esac\n")
                        .arg(quoted(u"head"_qs), quoted(u"gate"_qs), quoted(u"writes"_qs)));
    {
        ManualClock clock;
        GitService service(clock);
        service.setDirectory(dir.path());
        ASSERT_TRUE(waitUntil([&] { return !service.isLoading() && service.changes().size() == 1; }));
        service.unstageFile(u"a.txt"_qs);
        // The unstage has now reached its first git call and is held there, which is the point
        // where the service is destroyed.
        ASSERT_TRUE(waitUntil([&] { return !pids(u"head"_qs).isEmpty(); }));
    }
    // Opening for writing creates the file, which lets a rev-parse that is still waiting answer
    // after its service has gone.
    QFile gate(path(u"gate"_qs));
    ASSERT_TRUE(gate.open(QIODevice::WriteOnly));
    ASSERT_TRUE(waitUntil([&] { return allGone(u"head"_qs); }));
    drain();
    // The file is created by the first write command, so its absence shows that nothing went on
    // from that answer.
    EXPECT_FALSE(QFile::exists(path(u"writes"_qs)));
}

TEST_F(ServiceLifetime, AProfiledBuildOutlivesItsRecorderWithoutTimingItself) {
    FakeProgram swift(u"swift"_qs, QStringLiteral("echo $$ > %1\nsleep 0.2\n").arg(quoted(u"swift"_qs)));
    {
        ManualClock clock;
        ProfilingRecorder recorder(clock);
        recorder.profileSwiftBuild(dir.path());
        ASSERT_TRUE(waitUntil([&] { return !pids(u"swift"_qs).isEmpty(); }));
    }
    // The build sleeps 0.2 s past its start, so it normally ends after the recorder is gone.
    // Draining then runs whatever its end has queued, which must not ask the destroyed clock for
    // the time.
    ASSERT_TRUE(waitUntil([&] { return allGone(u"swift"_qs); }));
    drain();
}

} // namespace
} // namespace tolva
