#include "os/git_work_tree.h"
#include "support/qt_printers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tolva {
namespace {

// An empty ".git" folder (a confined run's placeholder, or one left by a crash)
// is no repository, as git takes it: the one above is the work tree.
TEST(GitWorkTree, AnEmptyGitFolderIsNoRepository) {
    QTemporaryDir top;
    ASSERT_TRUE(top.isValid());
    const QString outer = QDir(top.path()).canonicalPath();
    const QString inner = outer + QStringLiteral("/inner");
    ASSERT_TRUE(QDir().mkpath(outer + QStringLiteral("/.git/objects")));
    ASSERT_TRUE(QDir().mkpath(inner + QStringLiteral("/.git")));

    EXPECT_FALSE(GitWorkTree::at(inner).has_value());
    const std::optional<GitWorkTree> containing = GitWorkTree::containing(inner);
    ASSERT_TRUE(containing.has_value());
    EXPECT_EQ(containing->top, outer);

    EXPECT_TRUE(GitWorkTree::lacksRepository(inner));
    EXPECT_FALSE(GitWorkTree::lacksRepository(outer));
    ASSERT_TRUE(QDir(inner).rmdir(QStringLiteral(".git")));
    EXPECT_TRUE(GitWorkTree::lacksRepository(inner));
    QFile file(inner + QStringLiteral("/.git"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("gitdir: ../.git\n");
    file.close();
    EXPECT_FALSE(GitWorkTree::lacksRepository(inner)) << "a .git file names one";
}

} // namespace
} // namespace tolva
