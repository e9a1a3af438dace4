/*
 * Tests how simulator devices are listed, booted, installed to and photographed through the xcrun
 * tool. Parsing and icon choice are checked as plain functions; the rest runs a fake xcrun whose
 * script decides the answer and whose recorded invocations show the exact arguments. Calls on the
 * service return at once and finish through the event loop, so tests wait on its state before
 * reading results. Delays and time-outs follow a manual clock and pass only when a test advances
 * it.
 */
#include "devservices/simulator_service.h"
#include "os/paths.h"
#include "support/event_wait.h"
#include "support/fake_program.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <csignal>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using namespace std::chrono_literals;
using State = SimulatorDevice::DeviceState;
using test::FakeProgram;
using test::waitUntil;

// A fake xcrun answering "simctl list devices -j" with the file `listing`.
QString listingScript(const QString& listing) {
    // The script sees "simctl" as $1 and the subcommand as $2. Any other subcommand succeeds
    // without output. The file is read anew at each call, so its content may change between two
    // refreshes.
    return QStringLiteral("if [ \"$2\" = list ]; then cat '%1'; fi\nexit 0").arg(listing);
}

struct SimulatorServiceTest : ::testing::Test {
    QTemporaryDir dir;
    ManualClock clock;

    // Writes to the same path each time and truncates, which lets a test swap the answer of a fake
    // that is already installed.
    QString writeListing(const QByteArray& json) {
        const QString path = dir.filePath(QStringLiteral("listing.json"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(json);
        return path;
    }

    static int listRuns(const FakeProgram& xcrun) {
        int runs = 0;
        for (const FakeProgram::Invocation& run : xcrun.invocations()) {
            // value(1) yields an empty string when a call has fewer arguments, so such a call
            // simply does not count.
            runs += run.arguments.value(1) == u"list" ? 1 : 0;
        }
        return runs;
    }
};

TEST(SimulatorDeviceListing, EdgeCases) {
    struct Case {
        const char* name;
        QByteArray json;
        // No value means that the listing was rejected; an empty list means a valid listing
        // without usable devices.
        std::optional<QStringList> ids;
    };
    // In the sorting row the booted "iPad Air" and "iphone 15" come first as Q and P, then "Aaa"
    // and "Apple TV" as U and S. A device without isAvailable is treated like an unavailable one.
    // A single runtime that does not hold a list rejects the whole output, not just that runtime.
    const Case cases[] = {
        {"unavailable or unmarked devices are left out",
         R"({"devices":{"r":[{"udid":"A","name":"a","state":"Booted","isAvailable":false},
                             {"udid":"B","name":"b","state":"Booted"},
                             {"udid":"C","name":"c","state":"Booted","isAvailable":true}]}})",
         QStringList{"C"}},
        {"booted first, then names without regard to case",
         R"({"devices":{"r":[{"udid":"S","name":"Apple TV","state":"Shutdown","isAvailable":true},
                             {"udid":"P","name":"iphone 15","state":"Booted","isAvailable":true},
                             {"udid":"Q","name":"iPad Air","state":"Booted","isAvailable":true},
                             {"udid":"U","name":"Aaa","state":"Shutting Down","isAvailable":true}]}})",
         QStringList{"Q", "P", "U", "S"}},
        {"an empty devices object is an empty list", R"({"devices":{}})", QStringList{}},
        {"no devices key", R"({"runtimes":{}})", std::nullopt},
        {"not JSON", "simctl: error", std::nullopt},
        {"empty output", "", std::nullopt},
        {"one runtime mapped to a text", R"({"devices":{"r":[],"s":"none"}})", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<QList<SimulatorDevice>> devices = SimulatorService::parseDeviceList(c.json);
        // Stops on a mismatch, because the expected ids are dereferenced below whenever the parser
        // returned a list.
        ASSERT_EQ(devices.has_value(), c.ids.has_value()) << c.name;
        if (devices) {
            QStringList ids;
            for (const SimulatorDevice& device : *devices) {
                ids.append(device.id);
            }
            EXPECT_EQ(ids, *c.ids) << c.name;
        }
    }

    const auto devices = SimulatorService::parseDeviceList(
        R"({"devices":{"com.apple.CoreSimulator.SimRuntime.iOS-17-2":[
             {"udid":"U","name":"x","state":"Shutting Down","isAvailable":true}]}})");
    ASSERT_TRUE(devices && devices->size() == 1);
    // A state the enum does not know keeps the device in the list as unknown. A missing device
    // type becomes an empty string, and the runtime is the key as it stands.
    EXPECT_EQ(devices->first().state, State::unknown);
    EXPECT_EQ(devices->first().deviceType, QString());
    EXPECT_EQ(devices->first().runtime, QStringLiteral("com.apple.CoreSimulator.SimRuntime.iOS-17-2"));
    // Raw states are matched with their case: "Booted" is known, "booted" is not.
    EXPECT_EQ(SimulatorDevice::stateFromRaw(QStringLiteral("booted")), std::nullopt);
}

TEST(SimulatorDeviceListing, IconsFollowTheFirstMatchingWordOfTheName) {
    // The order of the tests shows where two words meet: "iPad Pro (TV Edition)" is an iPad, so
    // iPad is tried before TV, while "iPhone TVOS test" is a TV, so TV is tried before phone.
    const std::pair<const char*, const char*> cases[] = {
        {"Apple TV 4K", "appletv"},        {"Apple Watch Series 9 (45mm)", "applewatch"},
        {"Apple Vision Pro", "visionpro"}, {"iPad Pro (TV Edition)", "ipad"},
        {"iPhone TVOS test", "appletv"},   {"My Phone", "iphone"},
    };
    for (const auto& [name, icon] : cases) {
        EXPECT_EQ(SimulatorDevice{.name = QString::fromUtf8(name)}.deviceIcon(), QString::fromUtf8(icon))
            << name;
    }
}

TEST_F(SimulatorServiceTest, RefreshPublishesTheListAndKeepsItWhenALaterListingFails) {
    const QString listing =
        writeListing(R"({"devices":{"r":[{"udid":"A","name":"a","state":"Booted","isAvailable":true}]}})");
    FakeProgram xcrun(QStringLiteral("xcrun"), listingScript(listing));
    SimulatorService service(clock);
    service.refresh();
    EXPECT_TRUE(service.isLoading());
    ASSERT_TRUE(waitUntil([&] { return !service.isLoading(); }));
    ASSERT_EQ(service.devices().size(), 1);
    EXPECT_EQ(service.errorMessage(), std::nullopt);
    EXPECT_EQ(xcrun.invocations().first().arguments, (QStringList{"simctl", "list", "devices", "-j"}));

    // The tool still exits with 0 here; it is the content that cannot be parsed, and the device
    // from the first listing has to survive that.
    writeListing("not a listing");
    service.refresh();
    ASSERT_TRUE(waitUntil([&] { return !service.isLoading(); }));
    EXPECT_EQ(service.errorMessage(), SimulatorService::kParseFailure);
    EXPECT_EQ(service.devices().size(), 1);

    // The error goes as soon as the next listing starts.
    service.refresh();
    // Read before the loop has turned, so the old error must be cleared inside refresh() itself.
    // This listing fails again later.
    EXPECT_EQ(service.errorMessage(), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return !service.isLoading(); }));
}

// No fake is set up in this test, so the lookup of xcrun has to come up empty, and the failure
// still ends the loading state.
TEST_F(SimulatorServiceTest, WithoutXcrunTheErrorSaysSo) {
    SimulatorService service(clock);
    service.refresh();
    ASSERT_TRUE(waitUntil([&] { return !service.isLoading(); }));
    EXPECT_EQ(service.errorMessage(), QStringLiteral("xcrun is not installed"));
    EXPECT_TRUE(service.devices().isEmpty());
}

TEST_F(SimulatorServiceTest, ABootIsFollowedOneSecondLaterByARefresh) {
    const QString listing =
        writeListing(R"({"devices":{"r":[{"udid":"A","name":"a","state":"Booted","isAvailable":true}]}})");
    const QString pidFile = dir.filePath(QStringLiteral("pid"));
    // The boot fails with status 149 and a message, as for a device that is already running. The
    // refresh has to follow all the same, and the message must not become the service's error.
    FakeProgram xcrun(
        QStringLiteral("xcrun"),
        QStringLiteral("if [ \"$2\" = boot ]; then echo $$ > '%1'; echo 'already booted' >&2; exit 149; fi\n")
                .arg(pidFile) +
            listingScript(listing));
    SimulatorService service(clock);
    service.boot(SimulatorDevice{.id = QStringLiteral("A")});
    // The boot has ended once its process is gone.
    ASSERT_TRUE(waitUntil([&] {
        QFile file(pidFile);
        if (!file.open(QIODevice::ReadOnly)) {
            return false;
        }
        const pid_t pid = file.readAll().trimmed().toInt();
        // Signal 0 only asks whether the process exists. One that has exited but has not been
        // waited for still exists, so this turns true after it has been reaped. An id of 0 would
        // address the test's own process group.
        return pid > 0 && ::kill(pid, 0) != 0;
    }));
    // Lets the service notice the end and start its one-second delay before the clock moves;
    // otherwise the delay would be counted from a later time.
    for (int turn = 0; turn < 50; ++turn) {
        QCoreApplication::processEvents();
    }
    ASSERT_EQ(xcrun.invocations().first().arguments, (QStringList{"simctl", "boot", "A"}));
    // At 999 ms no listing may have run; the one further millisecond makes 1000 and must start
    // exactly one.
    clock.advance(999ms);
    for (int turn = 0; turn < 50; ++turn) {
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(listRuns(xcrun), 0);
    clock.advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return service.devices().size() == 1; }));
    EXPECT_EQ(listRuns(xcrun), 1);
    EXPECT_EQ(service.errorMessage(), std::nullopt);
}

TEST_F(SimulatorServiceTest, BootAndWaitGivesUpAtItsTimeOutWhenTheToolIgnoresTermination) {
    // The tool ignores SIGTERM and leaves a grandchild holding the output pipe.
    FakeProgram xcrun(QStringLiteral("xcrun"),
                      QStringLiteral("trap '' TERM\nsleep 1000 &\nwhile :; do sleep 1; done"));
    // Empty until the coroutine has finished, which keeps "still waiting" apart from a negative
    // answer.
    std::optional<bool> booted;
    auto run = [&]() -> QCoro::Task<> {
        booted = co_await SimulatorService::bootAndWait(QStringLiteral("A"), clock);
    };
    run();
    // Time moves only once the tool is running, so the time-out is tested against a live process.
    ASSERT_TRUE(waitUntil([&] { return !xcrun.invocations().isEmpty(); }));
    clock.advance(59s);
    for (int turn = 0; turn < 20; ++turn) {
        QCoreApplication::processEvents();
    }
    EXPECT_FALSE(booted.has_value());
    // 59 s and 1 s reach the time-out at 60 s. As the script ignores SIGTERM, 2 s more are passed
    // for any wait that follows the request to stop. The result must then arrive although the
    // sleeping grandchild still holds the pipe open.
    clock.advance(1s);
    clock.advance(2s);
    ASSERT_TRUE(waitUntil([&] { return booted.has_value(); }));
    EXPECT_FALSE(*booted);
    EXPECT_EQ(xcrun.invocations().first().arguments, (QStringList{"simctl", "bootstatus", "A", "-b"}));
}

TEST_F(SimulatorServiceTest, InstallAndLaunchGiveTheToolsWordsOnlyOnFailure) {
    struct Case {
        const char* body;
        // No value stands for success, even when the tool has printed a warning. A failure without
        // output gives an empty text, which is still a failure. With output on both channels,
        // standard output comes first and a line break joins them: "Not\nfound".
        std::optional<QString> reason;
    };
    const Case cases[] = {
        {"echo 'warning: old runtime' >&2; exit 0", std::nullopt},
        {"exit 1", QString()},
        {"echo 'No such device' >&2; exit 2", QStringLiteral("No such device")},
        {"echo 'Not' ; echo 'found' >&2; exit 3", QStringLiteral("Not\nfound")},
    };
    FakeProgram xcrun(QStringLiteral("xcrun"), QStringLiteral("exit 0"));
    for (const Case& c : cases) {
        xcrun.setScriptBody(QString::fromUtf8(c.body));
        // The outer optional is set when the call has returned, the inner one holds the reason for
        // a failure.
        std::optional<std::optional<QString>> installed;
        std::optional<std::optional<QString>> launched;
        auto run = [&]() -> QCoro::Task<> {
            installed = co_await SimulatorService::installApp(QStringLiteral("U"),
                                                              QStringLiteral("/b/My App.app"), clock);
            launched = co_await SimulatorService::launchApp(QStringLiteral("U"),
                                                            QStringLiteral("com.example"), clock);
        };
        run();
        // The launch is awaited after the install, so once it has a value the install has one too.
        ASSERT_TRUE(waitUntil([&] { return launched.has_value(); })) << c.body;
        EXPECT_EQ(*installed, c.reason) << c.body;
        EXPECT_EQ(*launched, c.reason) << c.body;
    }
    // The first two calls belong to the first case. The path with a space must arrive as one
    // argument.
    const QList<FakeProgram::Invocation> runs = xcrun.invocations();
    EXPECT_EQ(runs[0].arguments, (QStringList{"simctl", "install", "U", "/b/My App.app"}));
    EXPECT_EQ(runs[1].arguments,
              (QStringList{"simctl", "launch", "--terminate-running-process", "U", "com.example"}));
}

TEST_F(SimulatorServiceTest, AScreenshotIsTakenIntoThePrivateFolderAndPublished) {
    // The script insists on the "io" and "screenshot" words and then draws a 6 by 3 image at the
    // path given as $5. It needs the convert program of ImageMagick.
    FakeProgram xcrun(QStringLiteral("xcrun"),
                      QStringLiteral("[ \"$2\" = io ] && [ \"$4\" = screenshot ] || exit 1\n"
                                     "convert -size 6x3 xc:red \"$5\""));
    SimulatorService service(clock);
    // Connected before the request, so the signal cannot be missed.
    QSignalSpy published(&service, &SimulatorService::lastScreenshotChanged);
    service.screenshot(SimulatorDevice{.id = QStringLiteral("A")});
    ASSERT_TRUE(waitUntil([&] { return !published.isEmpty(); }));
    EXPECT_EQ(service.lastScreenshot().size(), QSize(6, 3));
    // Index 4 counts from 0 and is the same argument that the script calls $5.
    const QString path = xcrun.invocations().first().arguments.value(4);
    EXPECT_EQ(QFileInfo(path).absolutePath(), *Paths::privateTemporary());
    EXPECT_TRUE(QFileInfo(path).fileName().startsWith(u"sim_screenshot_"));

    service.clearScreenshot();
    EXPECT_TRUE(service.lastScreenshot().isNull());
}

} // namespace
} // namespace tolva
