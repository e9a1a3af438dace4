#include "os/atomic_file.h"
#include "os/paths.h"
#include "os/program_paths.h"
#include "os/tolva_logger.h"

#include "support/file_size_limit.h"
#include "support/temporary_home.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace tolva {
namespace {

TEST(PathsTest, FollowHomeAndXdgFolders) {
    test::TemporaryHome home;
    EXPECT_EQ(Paths::home(), QDir::cleanPath(home.path()));
    EXPECT_EQ(Paths::tolvaHome(), QDir::cleanPath(home.path()) + QStringLiteral("/.tolva"));
    EXPECT_EQ(Paths::applicationSupport(), QDir::cleanPath(home.file(QStringLiteral(".local/share/Tolva"))));
    EXPECT_TRUE(QFileInfo(Paths::applicationSupport()).isDir());

    // A relative XDG folder is not valid and falls back to the default.
    qputenv("XDG_CONFIG_HOME", "relative/config");
    EXPECT_EQ(Paths::configDirectory(), QDir::cleanPath(home.file(QStringLiteral(".config/Tolva"))));
}

TEST(PathsTest, PrivateTemporaryIsOnlyForTheUser) {
    const QFileInfo info(Paths::privateTemporary());
    EXPECT_TRUE(info.isDir());
    EXPECT_EQ(info.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                                    QFile::WriteOther | QFile::ExeOther),
              QFile::Permissions());
    EXPECT_EQ(Paths::privateTemporary(), info.filePath());
}

TEST(AtomicFileTest, WriteCreatesFoldersAndReplacesWhole) {
    test::TemporaryHome home;
    const QString path = home.file(QStringLiteral("a/b/c.json"));
    ASSERT_TRUE(AtomicFile::write(path, "first"));
    ASSERT_TRUE(AtomicFile::write(path, "2"));
    EXPECT_EQ(AtomicFile::read(path).value(), QByteArray("2"));
    EXPECT_EQ(AtomicFile::read(home.file(QStringLiteral("missing"))).value(), std::nullopt);
    EXPECT_FALSE(AtomicFile::write(home.file(QStringLiteral("a/b/c.json/inside")), "x"));
}

// On a full disk the write fails and the stored file stays as it was, not cut off.
TEST(AtomicFileTest, AFailedWriteKeepsTheOldFile) {
    test::TemporaryHome home;
    const QString path = home.write(QStringLiteral("store.json"), "old contents");
    {
        const test::FileSizeLimit limit(1000);
        EXPECT_FALSE(AtomicFile::write(path, QByteArray(5000, 'x')));
    }
    EXPECT_EQ(AtomicFile::read(path).value(), QByteArray("old contents"));
}

TEST(AtomicFileTest, MoveAsideKeepsEveryUnreadableCopy) {
    test::TemporaryHome home;
    const QString path = home.write(QStringLiteral("store.json"), "one");
    const auto first = AtomicFile::moveAside(path, QStringLiteral("bad"), TolvaLogger::persistence());
    ASSERT_TRUE(first);
    home.write(QStringLiteral("store.json"), "two");
    const auto second = AtomicFile::moveAside(path, QStringLiteral("bad"), TolvaLogger::persistence());
    ASSERT_TRUE(second);
    EXPECT_NE(*first, *second);
    EXPECT_EQ(AtomicFile::read(*first).value(), QByteArray("one"));
    EXPECT_EQ(AtomicFile::read(*second).value(), QByteArray("two"));
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST(ProgramPathsTest, OverridesWinOverPath) {
    ProgramPaths& paths = ProgramPaths::shared();
    EXPECT_TRUE(paths.resolve(QStringLiteral("sh")).has_value());
    EXPECT_EQ(paths.resolve(QStringLiteral("no-such-program-tolva")), std::nullopt);
    paths.setOverride(QStringLiteral("sh"), QStringLiteral("/fake/sh"));
    EXPECT_EQ(paths.resolve(QStringLiteral("sh")), QStringLiteral("/fake/sh"));
    paths.removeOverride(QStringLiteral("sh"));
    EXPECT_NE(paths.resolve(QStringLiteral("sh")), QStringLiteral("/fake/sh"));
}

} // namespace
} // namespace tolva
