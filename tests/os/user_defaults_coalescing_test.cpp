// How the settings store's changes reach its file: at once in memory, in the
// file within the write delay, and at the latest when the store goes.
#include "os/clock.h"
#include "os/user_defaults.h"
#include "support/event_wait.h"
#include "support/temporary_home.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaMethod>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using namespace std::chrono_literals;

class UserDefaultsCoalescingTest : public ::testing::Test {
protected:
    // The file as a second reader sees it, once it holds `value` (or the wait
    // for it gave up).
    QJsonValue onDiskSoon(const QString& key, const QJsonValue& value) const {
        QJsonValue found;
        test::waitUntil([&] {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly)) {
                found = QJsonDocument::fromJson(file.readAll()).object().value(key);
            }
            return found == value;
        });
        return found;
    }
    QJsonValue onDisk(const QString& key) const {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object().value(key)
                                              : QJsonValue();
    }

    test::TemporaryHome home;
    QString path = home.file(QStringLiteral("defaults.json"));
    ManualClock clock;
};

TEST_F(UserDefaultsCoalescingTest, AChangeIsReadAndAnnouncedAtOnceAndWrittenWithinTheDelay) {
    UserDefaults defaults(path, clock);
    QSignalSpy changed(&defaults, &UserDefaults::valueChanged);
    defaults.set(QStringLiteral("SystemPrompt"), QStringLiteral("a"));
    EXPECT_EQ(defaults.string(QStringLiteral("SystemPrompt")), QStringLiteral("a"));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(defaults.hasPendingWrite());

    clock.advance(200ms);
    // Later changes join the write that is due; they do not push it back.
    defaults.set(QStringLiteral("SystemPrompt"), QStringLiteral("ab"));
    defaults.set(QStringLiteral("MaxAgentSteps"), 205);
    clock.advance(49ms);
    EXPECT_TRUE(defaults.hasPendingWrite());
    EXPECT_EQ(onDisk(QStringLiteral("SystemPrompt")), QJsonValue());
    clock.advance(1ms);
    EXPECT_FALSE(defaults.hasPendingWrite());
    EXPECT_EQ(onDiskSoon(QStringLiteral("SystemPrompt"), QStringLiteral("ab")),
              QJsonValue(QStringLiteral("ab")));
    EXPECT_EQ(onDisk(QStringLiteral("MaxAgentSteps")), QJsonValue(205));
    EXPECT_EQ(clock.pendingTimerCount(), 0);
}

TEST_F(UserDefaultsCoalescingTest, PendingChangesAreWrittenWhenTheStoreGoesOrTheApplicationQuits) {
    {
        UserDefaults defaults(path, clock);
        defaults.set(QStringLiteral("a"), 1);
        defaults.remove(QStringLiteral("a"));
        defaults.set(QStringLiteral("b"), true);
    }
    EXPECT_EQ(onDisk(QStringLiteral("b")), QJsonValue(true));
    EXPECT_TRUE(onDisk(QStringLiteral("a")).isUndefined());

    UserDefaults defaults(path, clock);
    defaults.set(QStringLiteral("b"), false);
    // As QCoreApplication::exec() announces the end of the event loop.
    QMetaMethod::fromSignal(&QCoreApplication::aboutToQuit)
        .invoke(QCoreApplication::instance(), Qt::DirectConnection);
    EXPECT_FALSE(defaults.hasPendingWrite());
    EXPECT_EQ(onDisk(QStringLiteral("b")), QJsonValue(false));
}

TEST_F(UserDefaultsCoalescingTest, FlushPutsEveryChangeInTheFileForASecondReader) {
    UserDefaults defaults(path, clock);
    for (int i = 0; i < 500; ++i) {
        defaults.set(QStringLiteral("SystemPrompt"), QString(i, u'x'));
        if (i % 100 == 0) {
            clock.advance(UserDefaults::kWriteDelay);
        }
    }
    defaults.flush();
    const UserDefaults reader(path);
    EXPECT_EQ(reader.string(QStringLiteral("SystemPrompt")), QString(499, u'x'));
    // Nothing is due any more: the unchanged store writes nothing again.
    EXPECT_FALSE(defaults.hasPendingWrite());
    EXPECT_EQ(clock.pendingTimerCount(), 0);
}

} // namespace
} // namespace tolva
