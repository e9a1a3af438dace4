/*
 * Checks how copies and window activations turn into context events, with fakes in place of the
 * clipboard and the window watch. The fixture stores the switches, builds the monitor with the
 * fakes and collects what it delivers; a test then starts monitoring and acts on the fakes. A copy
 * is noticed at the next poll, so the clock has to move two seconds, while an activation arrives
 * at once by signal. The last test leaves the window source out, so that the real one is used.
 */
#include "brain/ambient_monitor.h"
#include "support/qt_printers.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using Type = AmbientContextEvent::EventType;

// A copy raises a counter, and the counter is what marks a change, so copying the same text twice
// counts as two copies.
class FakeClipboard final : public AmbientClipboard {
public:
    quint64 changeCount() const override { return count; }
    ClipboardOffer read() const override { return offer; }
    void copy(const QString& text, bool secret = false) {
        offer = {text, secret};
        ++count;
    }
    // A start other than zero shows that the monitor takes its first count from the clipboard and
    // doesn't presume 0.
    quint64 count = 7;
    ClipboardOffer offer;
};

class FakeWindows final : public ActiveWindowWatch {
public:
    std::optional<FrontmostWindow> frontmost() const override { return front; }
    void activate(const QString& wmClass) {
        // Set before the signal goes out, so that a handler asking for the front window already
        // sees the new one. The lower-case instance name comes back in the events as bundleId.
        front = FrontmostWindow{.wmClass = wmClass, .wmInstance = wmClass.toLower()};
        Q_EMIT activated();
    }
    std::optional<FrontmostWindow> front;
};

class AmbientMonitorTest : public ::testing::Test {
protected:
    std::unique_ptr<AmbientMonitor> monitor(bool withWindows = true) {
        // The switches are stored before the monitor is made, which then starts with both sources
        // on.
        defaults.set(AmbientMonitor::kAppTrackingKey, true);
        defaults.set(AmbientMonitor::kClipboardKey, true);
        auto made = std::make_unique<AmbientMonitor>(
            defaults, clock,
            AmbientDesktopSources{
                .openAppWatch = [this, withWindows]() -> std::unique_ptr<ActiveWindowWatch> {
                    // A null watch plays a desktop that can't tell which window is in front.
                    if (!withWindows) {
                        return nullptr;
                    }
                    auto fake = std::make_unique<FakeWindows>();
                    // Ownership goes to the monitor with the return. This plain pointer is good
                    // only while that watch is open, and a newly opened watch replaces it.
                    windows = fake.get();
                    return fake;
                },
                .clipboard = clipboard,
                .maskSecrets = [](const QString& text) { return QString(text).replace("hunter2", "•••"); }});
        // The callback writes into the fixture; tests keep the monitor in a local variable, so it
        // is gone before the list is.
        made->setOnContextEvent([this](const AmbientContextEvent& event) { delivered.append(event); });
        return made;
    }

    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("defaults.json"))};
    ManualClock clock;
    FakeClipboard clipboard;
    FakeWindows* windows = nullptr;
    QList<AmbientContextEvent> delivered;
};

TEST_F(AmbientMonitorTest, CopiedCodeAndErrorsBecomeEventsAndEverythingElseIsIgnored) {
    clipboard.copy(QStringLiteral("let x = f()"));
    auto ambient = monitor();
    ambient->startMonitoring();
    // The first poll compares with the count taken at the start, so contents copied earlier make
    // no event.
    clock.advance(2s);
    EXPECT_TRUE(delivered.isEmpty()) << "what was there at the start";

    struct Case {
        const char* name;
        QString text;
        bool secret;
        std::optional<QString> type;
    };
    // Texts from 10 up to 2000 characters are looked at: "let a=f()" has 9, and the last row has 6
    // + 2000 = 2006. Code needs two markers, an error needs the word with its colon and is tested
    // before code. A copy marked as secret is passed over whatever it contains.
    const QList<Case> cases{
        {"9 characters", QStringLiteral("let a=f()"), false, std::nullopt},
        {"10 characters, two markers", QStringLiteral("let ab=f()"), false, QStringLiteral("code")},
        {"one marker only", QStringLiteral("return the books to the library"), false, std::nullopt},
        {"Error: beats code", QStringLiteral("Error: let x = f() failed"), false, QStringLiteral("error")},
        {"error without its colon", QStringLiteral("an error happened today"), false, std::nullopt},
        {"marked as a password", QStringLiteral("let secret = hunter2()"), true, std::nullopt},
        {"over 2000 characters", QStringLiteral("let ()") + QString(2000, u'x'), false, std::nullopt},
    };
    for (const Case& c : cases) {
        delivered.clear();
        clipboard.copy(c.text, c.secret);
        // Two seconds make one poll, so each text is judged before the next copy replaces it.
        clock.advance(2s);
        EXPECT_EQ(delivered.isEmpty() ? std::nullopt : std::optional(delivered[0].data.value("type")), c.type)
            << c.name;
    }

    delivered.clear();
    const QString copied = QStringLiteral("  const password = hunter2(); if (ok) { go() }  ");
    clipboard.copy(copied);
    clock.advance(2s);
    clipboard.copy(copied);
    clock.advance(2s);
    ASSERT_EQ(delivered.size(), 2) << "the same text copied twice";
    // Equal hashes show that the hash depends on the text and not on the time or the event.
    EXPECT_EQ(delivered[0].data.value("hash"), delivered[1].data.value("hash"));
    EXPECT_EQ(delivered[0].type, Type::clipboardChange);
    EXPECT_EQ(delivered[0].data.value("preview"), QStringLiteral("const password = •••(); if (ok) { go() }"));
    // The length is that of the trimmed text before masking. hunter2 has 7 characters and its mask
    // 3, so the preview is 4 shorter than this number.
    EXPECT_EQ(delivered[0].data.value("length"), QString::number(copied.trimmed().size()));
    // The recent list has the newest event first, while the fixture's list appends it last.
    EXPECT_EQ(ambient->recentEvents().first().id, delivered[1].id);
}

TEST_F(AmbientMonitorTest, AppSwitchesNeedTwoNamesAndTheListKeepsTheNewestFifty) {
    auto ambient = monitor();
    ambient->startMonitoring();
    windows->activate(QStringLiteral("Firefox"));
    EXPECT_EQ(ambient->currentApp(), QStringLiteral("Firefox"));
    EXPECT_TRUE(delivered.isEmpty()) << "the first activation after a start without a front window";
    windows->activate(QStringLiteral("Firefox"));
    EXPECT_TRUE(delivered.isEmpty()) << "another window of the same program";
    windows->activate(QStringLiteral("Code"));
    ASSERT_EQ(delivered.size(), 1);
    EXPECT_EQ(delivered[0].type, Type::appSwitch);
    // The names come from the window class, and bundleId from the instance name.
    EXPECT_EQ(delivered[0].data,
              (QHash<QString, QString>{{"from", "Firefox"}, {"to", "Code"}, {"bundleId", "code"}}));

    // Code is in front, so the first step goes to Term and each later one is a real switch too.
    // With the event above that makes 61, more than the list keeps.
    for (int i = 0; i < 60; ++i) {
        windows->activate(i % 2 ? QStringLiteral("Code") : QStringLiteral("Term"));
    }
    EXPECT_EQ(ambient->recentEvents().size(), AmbientMonitor::kMaxRecentEvents);
    EXPECT_EQ(ambient->recentEvents().first().id, delivered.last().id);
}

TEST_F(AmbientMonitorTest, WithoutAnAppWatchTrackingSaysItIsUnavailable) {
    auto ambient = monitor(false);
    ambient->startMonitoring();
    // A missing window watch doesn't stop monitoring, because the clipboard can still be polled.
    EXPECT_TRUE(ambient->isMonitoring());
    EXPECT_EQ(ambient->appTrackingUnavailable(), AmbientMonitor::kAppTrackingUnavailable);
    ambient->setAppTrackingEnabled(false);
    EXPECT_EQ(ambient->appTrackingUnavailable(), std::nullopt) << "off is not unavailable";

    defaults.set(AmbientMonitor::kAppTrackingKey, false);
    defaults.set(AmbientMonitor::kClipboardKey, false);
    // Empty functions will do here: with both switches off, neither source is opened.
    AmbientMonitor off(defaults, clock, {.openAppWatch = {}, .clipboard = clipboard, .maskSecrets = {}});
    off.startMonitoring();
    EXPECT_EQ(off.appTrackingUnavailable(), std::nullopt);
    EXPECT_EQ(clock.pendingTimerCount(), 1) << "only the first monitor polls";
}

// Once monitoring runs, each switch starts or stops its source at once and is stored.
TEST_F(AmbientMonitorTest, EachSwitchStartsOrStopsItsSourceWhileMonitoring) {
    auto ambient = monitor();
    ambient->startMonitoring();
    ambient->setClipboardMonitorEnabled(false);
    EXPECT_EQ(defaults.boolean(AmbientMonitor::kClipboardKey), false);
    clipboard.copy(QStringLiteral("let ab = f()"));
    clock.advance(2s);
    EXPECT_TRUE(delivered.isEmpty()) << "the clipboard is no longer polled";
    ambient->setClipboardMonitorEnabled(true);
    // Switching on takes the current count as the new starting point, so this poll finds no
    // change.
    clock.advance(2s);
    EXPECT_TRUE(delivered.isEmpty()) << "what was copied while off is never reported";
    clipboard.copy(QStringLiteral("let cd = g()"));
    clock.advance(2s);
    EXPECT_EQ(delivered.size(), 1);

    delivered.clear();
    ambient->setAppTrackingEnabled(false);
    // Cleared so that the check below can tell whether a new watch was really opened.
    windows = nullptr; // closed with app tracking
    ambient->setWindowTitleTrackingEnabled(true);
    EXPECT_EQ(defaults.boolean(AmbientMonitor::kWindowTitleKey), true);
    ASSERT_NE(windows, nullptr) << "titles open a watch of their own";
    // Filled in by hand because activate() sets no title.
    windows->front = FrontmostWindow{.wmClass = u"Code"_s, .title = u"main.c \u2014 hunter2"_s};
    Q_EMIT windows->activated();
    EXPECT_EQ(ambient->currentWindowTitle(), u"main.c \u2014 \u2022\u2022\u2022"_s) << "secrets masked";
    EXPECT_TRUE(delivered.isEmpty()) << "app switches stay off";
    ambient->setWindowTitleTrackingEnabled(false);
    EXPECT_EQ(ambient->currentWindowTitle(), QString());

    // This opens a fresh watch and fills the pointer again. Code was in front before, yet the step
    // to Term gives no event: the first activation only supplies the name to switch from.
    ambient->setAppTrackingEnabled(true);
    windows->activate(QStringLiteral("Term"));
    windows->activate(QStringLiteral("Code"));
    ASSERT_EQ(delivered.size(), 1);
    EXPECT_EQ(delivered[0].data.value("from"), QStringLiteral("Term"));
}

TEST_F(AmbientMonitorTest, OnAWaylandSessionTheRealAppTrackingSaysItIsUnavailable) {
    // Kept to be put back at the end, since the environment belongs to the whole process and later
    // tests would see the change.
    const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
    qputenv("WAYLAND_DISPLAY", "wayland-0");
    defaults.set(AmbientMonitor::kAppTrackingKey, true);
    // The window source is left out of the braces, so its default is used. The empty braces given
    // in an earlier test replace that default with nothing.
    AmbientMonitor ambient(defaults, clock, {.clipboard = clipboard});
    ambient.startMonitoring();
    // A fatal assertion here would return before the variable is restored.
    EXPECT_EQ(ambient.appTrackingUnavailable(), AmbientMonitor::kAppTrackingUnavailable);
    if (wayland.isEmpty()) {
        qunsetenv("WAYLAND_DISPLAY");
    } else {
        qputenv("WAYLAND_DISPLAY", wayland);
    }
}

} // namespace
} // namespace tolva
