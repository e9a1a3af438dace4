// The shared atomic writer at the edges a user's machine produces: a size limit,
// a full disk, a project folder deleted while open, a save cut off by a kill.
#include "os/atomic_file.h"
#include "os/followed_folders.h"
#include "os/tolva_logger.h"
#include "support/file_size_limit.h"
#include "support/files.h"
#include "support/log_capture.h"
#include "support/small_tmpfs.h"
#include "support/temporary_home.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using test::readAll;
using testing::HasSubstr;
using testing::Not;

// Writes whole and in pieces: a write the disk takes only in part says why.
std::expected<void, QString> writeInPieces(const QString& path, const QByteArray& bytes) {
    // The sink returning false ends the loop at once, and the producer passes that false on, so no
    // later piece is offered after a failed one. The last piece is cut to what remains, because
    // sliced() must not reach past the end: 50000 bytes make twelve pieces of 4096 and a last one
    // of 848.
    return AtomicFile::write(path, [&bytes](const AtomicFile::PieceSink& sink) {
        for (qsizetype at = 0; at < bytes.size(); at += 4096) {
            if (!sink(QByteArrayView(bytes).sliced(at, std::min<qsizetype>(4096, bytes.size() - at)))) {
                return false;
            }
        }
        return true;
    });
}

TEST(AtomicFileEdges, ASaveOverTheFileSizeLimitGivesTheSystemsReasonAndKeepsTheOldFile) {
    test::TemporaryHome home;
    const QString path = home.write(QStringLiteral("store.json"), "old contents");
    // Set after the old file is in place and held until the test ends, so both ways of writing
    // meet it. In pieces, two make 8192 bytes and the third would reach 12288, over the limit.
    const test::FileSizeLimit limit(10000);
    // The unary plus turns the lambda into a plain function pointer, the same type as
    // &writeInPieces; without it the braced list has no common element type.
    for (const auto& write :
         {&writeInPieces, +[](const QString& p, const QByteArray& b) { return AtomicFile::write(p, b); }}) {
        const auto written = write(path, QByteArray(50000, 'x'));
        ASSERT_FALSE(written);
        EXPECT_THAT(written.error().toStdString(), HasSubstr("File too large"));
        EXPECT_THAT(written.error().toStdString(), Not(HasSubstr("Unknown error")));
        // Checked in each round, since the second way of writing relies on the first having left
        // the old contents in place.
        EXPECT_EQ(readAll(path), "old contents");
    }
}

TEST(AtomicFileEdges, ASaveOnAFullDiskSaysSoAndTheNextOneSucceedsOnceThereIsRoom) {
    const test::SmallTmpfs disk(256 * 1024);
    // Where the small disk can't be mounted there is nothing to fill, so the test is skipped with
    // the reason and doesn't fail.
    if (!disk.mounted()) {
        GTEST_SKIP() << disk.reason().toStdString();
    }
    const QString path = disk.path() + QStringLiteral("/store.json");
    ASSERT_TRUE(AtomicFile::write(path, "old contents"));
    // Twice the size of the whole disk, so the save has to run out of room part way whatever else
    // the disk holds.
    const auto full = writeInPieces(path, QByteArray(512 * 1024, 'x'));
    ASSERT_FALSE(full);
    EXPECT_THAT(full.error().toStdString(), HasSubstr("No space left on device"));
    EXPECT_EQ(readAll(path), "old contents");
    // Nothing of the failed save stays behind to fill the disk.
    EXPECT_EQ(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("store.json")});
    // 100 KiB fits in 256 KiB beside the old file, but only if the failed save gave its space
    // back.
    EXPECT_TRUE(AtomicFile::write(path, QByteArray(100 * 1024, 'y')));
    EXPECT_EQ(readAll(path), QByteArray(100 * 1024, 'y'));
}

TEST(AtomicFileEdges, AFileOfAFollowedFolderNeverMakesThatFolderAndItsLossIsLoggedOnce) {
    test::TemporaryHome home;
    // Writing the README creates the project folder itself, which the writer must not do.
    const QString project = QFileInfo(home.write(QStringLiteral("work/app/README.md"), "")).absolutePath();
    const QString path = project + QStringLiteral("/.tolva/memory/summaries.json");
    // The third argument names the followed folder: missing folders below it are made, the folder
    // itself is not.
    ASSERT_TRUE(AtomicFile::write(path, "{}", project));
    EXPECT_TRUE(QFileInfo(project + QStringLiteral("/.tolva/memory")).isDir());

    ASSERT_TRUE(QDir(project).removeRecursively());
    test::LogCapture log;
    // Each round meets the missing folder twice, through check() and through write(), yet the six
    // calls together may log one line.
    for (int save = 0; save < 3; ++save) {
        EXPECT_FALSE(FollowedFolders::shared().check(project));
        const auto written = AtomicFile::write(path, "{}", project);
        ASSERT_FALSE(written);
        EXPECT_THAT(written.error().toStdString(), HasSubstr("Project folder not found"));
    }
    EXPECT_FALSE(QFileInfo::exists(project));
    EXPECT_EQ(log.lines().filter(QStringLiteral("Project folder not found")).size(), 1) << log.text();

    // Back (the user restored it): saving resumes, said once, and the next loss is told again.
    ASSERT_TRUE(QDir().mkpath(project));
    // This check sees the folder again and ends the remembered loss, so the write after it adds no
    // second "back" line.
    EXPECT_TRUE(FollowedFolders::shared().check(project));
    EXPECT_TRUE(AtomicFile::write(path, "{}", project));
    EXPECT_EQ(log.lines().filter(QStringLiteral("Project folder is back")).size(), 1) << log.text();
    ASSERT_TRUE(QDir(project).removeRecursively());
    EXPECT_FALSE(FollowedFolders::shared().check(project));
    // The capture spans the whole test, so two means one line for each loss.
    EXPECT_EQ(log.lines().filter(QStringLiteral("Project folder not found")).size(), 2) << log.text();
}

TEST(AtomicFileEdges, OnlyTheWritersOwnTemporariesOlderThanTheProcessAreRemoved) {
    test::TemporaryHome home;
    const QString store = home.write(QStringLiteral(".tolva/brain.json"), "{}");
    const QDateTime hourAgo = QDateTime::currentDateTime().addSecs(-3600);
    const auto plant = [&](const QString& name, const QDateTime& modified) {
        const QString path = home.write(QStringLiteral(".tolva/") + name, "left by a killed save");
        // Opened without truncating, because setFileTime() needs an open file. The time is set
        // after the contents, as writing them would move it to now.
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadWrite));
        EXPECT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
        return path;
    };
    // The store's name, a dot and exactly six letters, last changed before this process began:
    // both conditions must hold for removal.
    const QStringList stale{plant(QStringLiteral("brain.json.AbCdEf"), hourAgo),
                            plant(QStringLiteral("brain.json.qWeRtY"), hourAgo)};
    const QStringList kept{
        // Written while this process runs: a save that may still be going on.
        plant(QStringLiteral("brain.json.ZxCvBn"), QDateTime::currentDateTime().addSecs(60)),
        // Not the writer's naming, or another store's.
        plant(QStringLiteral("brain.json.bak"), hourAgo),
        plant(QStringLiteral("brain.json.AbCdE1"), hourAgo),
        plant(QStringLiteral("brain.json.AbCdEfG"), hourAgo),
        plant(QStringLiteral("brain.json.unreadable-20260101T000000Z"), hourAgo),
        plant(QStringLiteral("lessons.json.AbCdEf"), hourAgo),
    };
    // The name fits the pattern, but it is a folder, and only files may go.
    ASSERT_TRUE(QDir().mkpath(home.file(QStringLiteral(".tolva/brain.json.FoLdEr"))));

    // The result is the number of files removed, here the two stale ones.
    EXPECT_EQ(AtomicFile::removeStaleTemporaries(store, TolvaLogger::brain()), 2);
    for (const QString& path : stale) {
        EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();
    }
    for (const QString& path : kept) {
        EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
    }
    EXPECT_TRUE(QFileInfo(home.file(QStringLiteral(".tolva/brain.json.FoLdEr"))).isDir());
    EXPECT_EQ(readAll(store), "{}");
}

} // namespace
} // namespace tolva
