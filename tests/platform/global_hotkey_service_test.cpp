/*
 * Checks that two quick Control+Space presses run an action, and that a stored switch decides
 * whether the service listens at all. The pairing rule is tested alone on DoubleTapJudge with bare
 * press times. The service tests replace the desktop's key source with a counting one: the service
 * hands it a callback in start(), press() feeds events through that callback, and the fixture
 * counts the resulting activations. The last test uses no substitute and relies on the platform
 * having no X11.
 */
#include "platform/global_hotkey_service.h"
#include "support/log_capture.h"
#include "support/temporary_home.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <vector>

namespace tolva {
namespace {

class CountingKeySource final : public GlobalKeySource {
public:
    bool start(std::function<void(const SpacePress&)> onSpace) override {
        ++starts;
        // Kept even when startSucceeds is false, so press() would still reach the service after a
        // failed start.
        onSpace_ = std::move(onSpace);
        return startSucceeds;
    }
    void stop() override {
        ++stops;
        // Dropping the callback makes later presses do nothing, as with a source that has stopped.
        onSpace_ = nullptr;
    }
    void press(const SpacePress& press) const {
        if (onSpace_) {
            onSpace_(press);
        }
    }

    bool startSucceeds = true;
    int starts = 0;
    int stops = 0;

private:
    std::function<void(const SpacePress&)> onSpace_;
};

class GlobalHotkeyServiceTest : public testing::Test {
protected:
    std::unique_ptr<GlobalHotkeyService> makeService() {
        auto source = std::make_unique<CountingKeySource>();
        // The service takes ownership of the source, so this plain pointer is taken before the
        // move. It is valid only while that service lives, and each call to makeService() replaces
        // it.
        keys = source.get();
        auto service = std::make_unique<GlobalHotkeyService>(defaults, std::move(source));
        service->setOnActivate([this] { ++activations; });
        return service;
    }

    test::TemporaryHome home;
    UserDefaults defaults{home.file(QStringLiteral("defaults.json"))};
    CountingKeySource* keys = nullptr;
    int activations = 0;
};

// Times are in milliseconds and the window excludes its end: a gap of 399 fires, a gap of 400 does
// not.
TEST(DoubleTapJudge, PairsPressesWithinTheWindowByTheirOwnTimes) {
    struct Case {
        std::vector<std::uint32_t> times;
        int activations;
    };
    const Case cases[] = {
        {{1000, 1300}, 1},
        {{1000, 1500}, 0},
        {{1000, 1400}, 0},
        {{1000, 1399}, 1},
        // The third quick press starts a new pair; the fourth completes it.
        {{1000, 1200, 1400}, 1},
        {{1000, 1200, 1400, 1600}, 2},
        // 0.5 s apart: the second becomes the new first.
        {{1000, 1500, 1700}, 1},
        // The server clock wraps.
        {{0xFFFFFF00u, 0x00000050u}, 1},
    };
    for (const Case& c : cases) {
        // The judge remembers the previous press, so each case needs a fresh one.
        DoubleTapJudge judge;
        int fired = 0;
        for (const std::uint32_t time : c.times) {
            fired += judge.press(time) ? 1 : 0;
        }
        EXPECT_EQ(fired, c.activations) << testing::PrintToString(c.times);
    }
}

// Control is required and Shift makes no difference, while Alt or Super rules the press out even
// with Control held.
TEST(DoubleTapJudge, CountsControlWithOrWithoutShiftButNotWithAltOrSuper) {
    EXPECT_TRUE(DoubleTapJudge::counts({.control = true}));
    EXPECT_TRUE(DoubleTapJudge::counts({.control = true, .shift = true}));
    EXPECT_FALSE(DoubleTapJudge::counts({.control = true, .alt = true}));
    EXPECT_FALSE(DoubleTapJudge::counts({.control = true, .super = true}));
    EXPECT_FALSE(DoubleTapJudge::counts({}));
    EXPECT_FALSE(DoubleTapJudge::counts({.shift = true}));
}

TEST_F(GlobalHotkeyServiceTest, ADoubleControlSpaceRunsTheActionAndOtherPressesResetNothing) {
    auto service = makeService();
    service->start();
    keys->press({.time = 1000, .control = true});
    // This press must be skipped, not treated as a break. Had it cleared the pending press at
    // 1000, the one at 1200 would be a new first and activations would stay 0.
    keys->press({.time = 1100, .control = true, .alt = true});
    keys->press({.time = 1200, .control = true});
    EXPECT_EQ(activations, 1);
}

TEST_F(GlobalHotkeyServiceTest, TheStoredSwitchDecidesAndEveryChangeIsWrittenBack) {
    defaults.set(GlobalHotkeyService::kEnabledKey, false);
    auto service = makeService();
    service->start();
    // With the switch stored as off, start() does not even touch the source.
    EXPECT_EQ(keys->starts, 0);
    EXPECT_FALSE(service->isListening());

    // Turning the switch on starts listening at once, with no further call to start().
    service->setIsEnabled(true);
    EXPECT_EQ(defaults.boolean(GlobalHotkeyService::kEnabledKey), true);
    EXPECT_TRUE(service->isListening());
    // Starting again while listening is harmless: the source is still started just once.
    service->start();
    EXPECT_EQ(keys->starts, 1);

    service->setIsEnabled(false);
    EXPECT_EQ(defaults.boolean(GlobalHotkeyService::kEnabledKey), false);
    EXPECT_FALSE(service->isListening());
    EXPECT_EQ(keys->stops, 1);
    // One millisecond apart, these would count as a pair if the service were still listening.
    keys->press({.time = 1, .control = true});
    keys->press({.time = 2, .control = true});
    EXPECT_EQ(activations, 0);

    // Missing or not a Boolean: on.
    defaults.set(GlobalHotkeyService::kEnabledKey, QStringLiteral("no"));
    // "no" is a string, so it is ignored and not read as off.
    EXPECT_TRUE(makeService()->isEnabled());
    defaults.remove(GlobalHotkeyService::kEnabledKey);
    EXPECT_TRUE(makeService()->isEnabled());
}

TEST_F(GlobalHotkeyServiceTest, ASourceThatCannotStartLeavesItNotListening) {
    auto service = makeService();
    // Set after construction but before start(), which is when the source is asked.
    keys->startSucceeds = false;
    test::LogCapture log;
    service->start();
    EXPECT_FALSE(service->isListening());
    EXPECT_THAT(log.text(), testing::HasSubstr("GlobalHotkeyService: failed to start"));
}

TEST_F(GlobalHotkeyServiceTest, OffTheX11DesktopItSaysItCannotListen) {
    // The tests run on the offscreen platform.
    EXPECT_EQ(GlobalHotkeyService::x11Source(), nullptr);
    // Built without a source, so the service must cope with there being none: start() logs the
    // reason and returns.
    GlobalHotkeyService service(defaults);
    test::LogCapture log;
    service.start();
    EXPECT_FALSE(service.isListening());
    EXPECT_THAT(log.text(),
                testing::HasSubstr("GlobalHotkeyService: no global key access on this desktop (X11 only)"));
}

} // namespace
} // namespace tolva
