// An idle window costs nothing: while the user only looks, the main thread
// sleeps between events. Counted as the kernel counts it, in the main thread's
// voluntary context switches, over 20 s of each idle state. The figure itself
// (at most 3 in any 20 s window of the optimised program) is
// bench/idle_wakeups_check.sh's; here, under the sanitizers and on a machine
// loaded at twice its cores, one wake-up can be counted as several (its waits
// on the X server and on other threads), so the case holds what stays true
// there: nothing ticks while the window rests.
#include "desktop_app.h"
#include "ui/chat/empty_state_views.h"
#include "ui/kit/cursor_blink_timeout.h"
#include "ui/kit/frowny_face_logo.h"

#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QStyleHints>
#include <QTimer>
#include <unistd.h>

namespace tolva {
namespace {

using namespace Qt::StringLiterals;

constexpr int kWindowMs = 20000;
// Under what a job polling once a second gives (20) and far under a frame or
// animation timer left running (over a thousand), well over the few jobs that
// may wake an idle window (1-6 counted here with the machine loaded).
constexpr qint64 kMostWakeUps = 15;

qint64 voluntarySwitchesOfThisThread() {
    QFile status(u"/proc/self/task/%1/status"_s.arg(::gettid()));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("voluntary_ctxt_switches:")) {
            return line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
        }
    }
    return -1;
}

// How often the main thread woke while its event loop ran untouched for 20 s.
qint64 wakeUpsWhileIdle(int windowMs = kWindowMs) {
    QEventLoop loop;
    QTimer::singleShot(windowMs, &loop, &QEventLoop::quit);
    const qint64 before = voluntarySwitchesOfThisThread();
    loop.exec();
    return voluntarySwitchesOfThisThread() - before;
}

// On the real clock, so that every timer of the application counts.
class IdleWakeUpsDesktopTest : public test::DesktopApp {
protected:
    IdleWakeUpsDesktopTest() { appClock = &Clock::system(); }

    // The one idle waker allowed is a blinking text cursor; it is stopped before
    // the app starts, since the app keeps the desktop's period to restore the
    // blinking after the next key press or click.
    void SetUp() override {
        QGuiApplication::styleHints()->setCursorFlashTime(0);
        test::DesktopApp::SetUp();
    }
};

// The connection's 30 s health check runs on the harness's clock, so it is not
// counted: it wakes the thread for its timer and its answer, and redraws what
// its "checking" changes.
TEST_F(IdleWakeUpsDesktopTest, EachIdleStateLetsTheMainThreadSleep) {
    ASSERT_EQ(::gettid(), ::getpid()) << "the test runs on the main thread";
    {
        // The count sees wake-ups: a 10 ms timer gives about a hundred a second.
        QTimer ticking;
        ticking.start(10);
        EXPECT_GE(wakeUpsWhileIdle(1000), 50);
    }
    answerWith(u"## Done\n\nThe notes say **1.4.2** ships on Friday."_s);
    ContentView& content = launch();

    // A new conversation: the empty state with its face, once the face has bobbed.
    FloatingAnimation* floating = nullptr;
    ASSERT_TRUE(test::pumpUntil(
        [&] { return (floating = content.findChild<FloatingAnimation*>()) && floating->isVisible(); },
        kPatienceMs));
    ASSERT_TRUE(test::pumpUntil([&] { return !floating->isFloating(); }, kPatienceMs));
    settle();
    const qint64 emptyState = wakeUpsWhileIdle();

    // A finished conversation, with every delayed change of the window behind it:
    // the cursor's blinking stops a spell after the last key of the question.
    send(content, u"What do the notes say?"_s);
    ASSERT_TRUE(idleWithShape({u"user"_s, u"assistant"_s}));
    (void)lastRow(content);
    QTest::qWait(static_cast<int>((std::max({ChatViewModel::kToolStripClearDelay,
                                             ChatViewModel::kUndoSendWindow, CursorBlinkTimeout::kTimeout}) +
                                   std::chrono::seconds(1))
                                      .count()));
    settle();
    const qint64 finishedConversation = wakeUpsWhileIdle();

    // No conversation selected: the bare main window.
    vm().setCurrentConversation(std::nullopt);
    QTest::qWait(500);
    settle();
    const qint64 mainWindow = wakeUpsWhileIdle();

    EXPECT_LE(emptyState, kMostWakeUps) << "empty state";
    EXPECT_LE(finishedConversation, kMostWakeUps) << "finished conversation";
    EXPECT_LE(mainWindow, kMostWakeUps) << "main window without a conversation";
    std::cout << "wake-ups in 20 s: empty state " << emptyState << ", finished conversation "
              << finishedConversation << ", main window " << mainWindow << std::endl;
}

} // namespace
} // namespace tolva
