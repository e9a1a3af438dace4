// How a store's whole-file writes leave the GUI thread: encoded and written on
// the writer's thread, in order, a burst costing one write, and a write at once
// never overtaken by an older one.
#include "os/background_file_writer.h"
#include "support/event_wait.h"
#include "support/files.h"
#include "support/temporary_home.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <optional>

namespace tolva {
namespace {

using Result = std::expected<void, QString>;

QByteArray fileBytes(const QString& path) {
    return QFileInfo::exists(path) ? test::readAll(path) : QByteArray("<missing>");
}

// An encoding that can be held until the test lets it go.
struct Gate {
    std::atomic<bool> open{false};
    std::atomic<int> encodings{0};
    std::atomic<bool> onCallerThread{false};
    QThread* const caller = QThread::currentThread();

    BackgroundFileWriter::Encode content(QByteArray bytes, bool hold) {
        return [this, bytes, hold]() -> std::expected<QByteArray, QString> {
            ++encodings;
            onCallerThread = onCallerThread || QThread::currentThread() == caller;
            while (hold && !open) {
                QThread::msleep(1);
            }
            return bytes;
        };
    }
    void waitForFirstEncoding() const {
        while (encodings == 0) {
            QThread::msleep(1);
        }
    }
};

// While the first write is held in its encoding, ten more contents are handed
// over: the file ends with the last of them, one more encoding runs, and only
// the results of the two writes made come back, on the caller's thread.
TEST(BackgroundFileWriter, ABurstWhileAWriteRunsCostsOneMoreWriteOfTheNewestContent) {
    test::TemporaryHome home;
    const QString path = home.file(QStringLiteral("store/lessons.json"));
    Gate gate;
    int results = 0;
    bool reportedOnCallerThread = true;
    const auto count = [&](const Result& result) {
        EXPECT_TRUE(result.has_value());
        reportedOnCallerThread = reportedOnCallerThread && QThread::currentThread() == gate.caller;
        ++results;
    };
    BackgroundFileWriter writer;
    writer.write(path, gate.content("first", true), {}, count);
    gate.waitForFirstEncoding();
    for (int i = 1; i <= 10; ++i) {
        writer.write(path, gate.content("later " + QByteArray::number(i), false), {}, count);
    }
    EXPECT_EQ(fileBytes(path), "<missing>");
    gate.open = true;
    writer.waitForWrites();
    EXPECT_EQ(fileBytes(path), "later 10");
    EXPECT_EQ(gate.encodings, 2);
    EXPECT_FALSE(gate.onCallerThread);
    EXPECT_TRUE(test::waitUntil([&] { return results == 2; }));
    EXPECT_TRUE(reportedOnCallerThread);
}

// A write at once made while an older one is held in its encoding: the older
// content never lands over it and its result is never reported; one handed
// over before it and not yet begun is dropped.
TEST(BackgroundFileWriter, AWriteAtOnceIsNeverOvertakenByAnOlderOne) {
    test::TemporaryHome home;
    const QString path = home.file(QStringLiteral("lessons.json"));
    Gate gate;
    std::optional<QString> reported;
    BackgroundFileWriter writer;
    writer.write(path, gate.content("held", true), {},
                 [&](const Result&) { reported = QStringLiteral("held"); });
    gate.waitForFirstEncoding();
    writer.write(path, gate.content("queued", false), {},
                 [&](const Result&) { reported = QStringLiteral("queued"); });
    EXPECT_TRUE(writer.writeNow(path, "now", {}));
    EXPECT_EQ(fileBytes(path), "now");
    gate.open = true;
    writer.waitForWrites();
    QCoreApplication::processEvents();
    EXPECT_EQ(fileBytes(path), "now");
    EXPECT_EQ(reported, std::nullopt);
    EXPECT_EQ(gate.encodings, 1);
}

// A followed folder that is gone fails the write, says why and stays gone; an
// encoding that fails writes nothing and says why. Going away, the writer
// finishes what it was handed and reports nothing more.
TEST(BackgroundFileWriter, FailuresLeaveTheFileAndFollowedFolderAndTheWriterFinishesWhenItGoes) {
    test::TemporaryHome home;
    const QString project = home.file(QStringLiteral("project"));
    const QString path = home.file(QStringLiteral("kept.json"));
    std::optional<Result> unwritable;
    std::optional<Result> unencodable;
    bool lastReported = false;
    {
        BackgroundFileWriter writer;
        writer.write(path, [] { return std::expected<QByteArray, QString>(QByteArray("kept")); }, {}, {});
        writer.waitForWrites();
        writer.write(
            project + QStringLiteral("/.tolva/lessons.json"),
            [] { return std::expected<QByteArray, QString>(QByteArray("x")); }, project,
            [&](const Result& result) { unwritable = result; });
        writer.write(
            path, [] { return std::expected<QByteArray, QString>(std::unexpected(QStringLiteral("no"))); },
            {}, [&](const Result& result) { unencodable = result; });
        EXPECT_TRUE(test::waitUntil([&] { return unwritable && unencodable; }));
        writer.write(
            home.file(QStringLiteral("last.json")),
            [] { return std::expected<QByteArray, QString>(QByteArray("last")); }, {},
            [&](const Result&) { lastReported = true; });
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(fileBytes(path), "kept");
    EXPECT_EQ(fileBytes(home.file(QStringLiteral("last.json"))), "last");
    EXPECT_FALSE(lastReported);
    ASSERT_TRUE(unwritable && !unwritable->has_value());
    EXPECT_FALSE(unwritable->error().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(project));
    EXPECT_EQ(unencodable, Result(std::unexpected(QStringLiteral("no"))));
}

} // namespace
} // namespace tolva
