#include "sandbox/landlock_ruleset.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace tolva {
namespace {

std::pair<dev_t, ino_t> identityOf(const QString& path) {
    struct stat status{};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0) << path.toStdString();
    return {status.st_dev, status.st_ino};
}

// A write rule holds the file its path named when it was added, through a link
// too; that file is what a ruleset made ahead of its use is checked against.
// Read rules are not write targets.
TEST(LandlockRulesetTest, WriteTargetsAreTheFilesTheWriteRulesHold) {
    const std::expected<int, QString> abi = LandlockRuleset::abiVersion();
    if (!abi) {
        GTEST_SKIP() << abi.error().toStdString();
    }
    QTemporaryDir folder;
    const QString first = folder.filePath(QStringLiteral("first"));
    const QString second = folder.filePath(QStringLiteral("second"));
    const QString link = folder.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QDir().mkpath(first) && QDir().mkpath(second));
    ASSERT_TRUE(QFile::link(second, link));

    std::expected<LandlockRuleset, QString> rules = LandlockRuleset::create(*abi, true);
    ASSERT_TRUE(rules) << rules.error().toStdString();
    ASSERT_TRUE(rules->allowWrites(first));
    ASSERT_TRUE(rules->allowReads(second));
    ASSERT_TRUE(rules->allowWrites(link));
    EXPECT_FALSE(rules->allowWrites(folder.filePath(QStringLiteral("missing"))));
    const std::vector<std::pair<dev_t, ino_t>> expected{identityOf(first), identityOf(second)};
    EXPECT_EQ(rules->writeTargets(), expected);

    const LandlockRuleset moved = *std::move(rules);
    EXPECT_EQ(moved.writeTargets(), expected);
}

} // namespace
} // namespace tolva
