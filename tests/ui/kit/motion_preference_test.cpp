#include "support/event_wait.h"
#include "ui/kit/motion_preference.h"

#include <QScopeGuard>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

namespace tolva {
namespace {

// A desktop module whose desktop turned "enable-animations" off. It notes the
// thread of each read; while held, a read waits to be let go, as one behind a
// module still loading would.
class MotionlessDesktop final : public GnomeDesktopModule {
public:
    std::expected<void, KeychainFailure> storeSecret(const QString&, const QString&, const QString&,
                                                     const SecretServiceKeychain::Limits&) const override {
        return std::unexpected(KeychainFailure{});
    }
    std::expected<KeychainRead, KeychainFailure>
    readSecret(const QString&, const QString&, bool, const SecretServiceKeychain::Limits&) const override {
        return std::unexpected(KeychainFailure{});
    }
    std::expected<void, KeychainFailure> clearSecret(const QString&, const QString&,
                                                     const SecretServiceKeychain::Limits&) const override {
        return std::unexpected(KeychainFailure{});
    }
    std::optional<bool> settingsBoolean(const char* schema, const char* key) const override {
        std::unique_lock lock(mutex_);
        released_.wait(lock, [this] { return !held_; });
        readers_.push_back(std::this_thread::get_id());
        if (std::string_view(schema) == "org.gnome.desktop.interface" &&
            std::string_view(key) == "enable-animations") {
            return false;
        }
        return std::nullopt;
    }

    void reset(bool held) {
        const std::scoped_lock lock(mutex_);
        held_ = held;
        readers_.clear();
    }
    void release() {
        {
            const std::scoped_lock lock(mutex_);
            held_ = false;
        }
        released_.notify_all();
    }
    std::vector<std::thread::id> readers() const {
        const std::scoped_lock lock(mutex_);
        return readers_;
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable released_;
    bool held_ = false;
    mutable std::vector<std::thread::id> readers_;
};

MotionlessDesktop& motionless() {
    static MotionlessDesktop desktop;
    return desktop;
}

const GnomeDesktopModule* motionlessModule() {
    return &motionless();
}

const GnomeDesktopModule* missingModule() {
    return nullptr;
}

TEST(MotionPreferenceTest, TheDesktopModuleDecidesAndWithoutItMotionIsAllowed) {
    motionless().reset(false);
    EXPECT_TRUE(MotionPreference(motionlessModule).reduceMotion());
    EXPECT_FALSE(MotionPreference(missingModule).reduceMotion());
}

// The first read takes the answer read on the read ahead's own thread; the next
// one reads afresh, on the caller's.
TEST(MotionPreferenceTest, TheFirstReadTakesTheAnswerReadAheadAndLaterOnesReadAfresh) {
    motionless().reset(false);
    MotionPreference preference(motionlessModule);
    const MotionPreference::ReadAhead ahead(preference);
    ASSERT_TRUE(test::waitUntil([] { return motionless().readers().size() == 1; }));

    EXPECT_TRUE(preference.reduceMotion());
    EXPECT_EQ(motionless().readers().size(), 1u);
    EXPECT_TRUE(preference.reduceMotion());
    const std::vector<std::thread::id> readers = motionless().readers();
    ASSERT_EQ(readers.size(), 2u);
    EXPECT_NE(readers[0], std::this_thread::get_id());
    EXPECT_EQ(readers[1], std::this_thread::get_id());
}

// A module that has not answered by the bound is not waited for: motion is
// allowed, and no read of the caller's own queues behind it. Its late answer
// still serves the next read.
TEST(MotionPreferenceTest, AReadAheadStillLoadingPastTheBoundAllowsMotion) {
    motionless().reset(true);
    MotionPreference preference(motionlessModule);
    const MotionPreference::ReadAhead ahead(preference);
    // Before the read ahead ends, whatever fails here.
    const auto letGo = qScopeGuard([] { motionless().release(); });

    EXPECT_FALSE(preference.reduceMotion());
    EXPECT_FALSE(preference.reduceMotion());
    EXPECT_TRUE(motionless().readers().empty());

    motionless().release();
    // Past the bound a read allows motion until the read ahead has stored its
    // answer, which the module's read comes before; and once the answer is taken
    // a further read would ask the module from this thread.
    bool reduced = false;
    ASSERT_TRUE(test::waitUntil([&] { return reduced || (reduced = preference.reduceMotion()); }));
    ASSERT_EQ(motionless().readers().size(), 1u);
    EXPECT_NE(motionless().readers().front(), std::this_thread::get_id());
}

} // namespace
} // namespace tolva
