// The project's state folder, made by the stores, stays out of git status
// through the clone's own info/exclude, as real git reads it: a project at the
// top of its work tree, one in a subfolder whose name holds glob characters,
// a linked work tree, and a folder in no repository at all.
#include "os/followed_folders.h"
#include "os/git_info_exclude.h"
#include "support/temporary_home.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using namespace Qt::StringLiterals;

// git's output in `folder`; the test fails when git does.
QString git(const QString& folder, const QStringList& arguments) {
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(u"git"_s,
                  QStringList{u"-c"_s, u"user.name=Test"_s, u"-c"_s, u"user.email=test@example.com"_s} +
                      arguments);
    EXPECT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << arguments.join(u' ').toStdString() << ": "
                                     << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

QString read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

TEST(GitInfoExclude, TheStateFolderMadeForTheStoresLeavesGitStatusAsItWas) {
    test::TemporaryHome home;
    const QString repository = home.folder(u"repository"_s);
    git(repository, {u"init"_s, u"-q"_s});
    home.write(u"repository/README.md"_s, "# Project\n");
    git(repository, {u"add"_s, u"README.md"_s});
    git(repository, {u"commit"_s, u"-q"_s, u"-m"_s, u"First"_s});
    const QString linked = home.path() + u"/linked"_s;
    git(repository, {u"worktree"_s, u"add"_s, u"-q"_s, linked});
    const QString exclude = repository + u"/.git/info/exclude"_s;
    // The user's own lines, the last without its line feed.
    ASSERT_TRUE(QDir().mkpath(repository + u"/.git/info"_s));
    {
        QFile file(exclude);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("# mine\n*.log");
    }
    const QString nested = home.folder(u"repository/app [v2]*"_s);

    const struct {
        const char* name;
        QString project;
        QString line;
    } cases[] = {
        {"the work tree's top", repository, u"/.tolva/"_s},
        {"a subfolder", nested, u"/app \\[v2]\\*/.tolva/"_s},
        {"a linked work tree", linked, u"/.tolva/"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString before = git(c.project, {u"status"_s, u"--porcelain"_s, u"--untracked-files=all"_s});
        for (int round = 0; round < 2; ++round) {
            ASSERT_TRUE(FollowedFolders::makePath(c.project, c.project + u"/.tolva/memory"_s));
            home.write(QDir(home.path()).relativeFilePath(c.project + u"/.tolva/memory/semantic.json"_s),
                       "{}");
            EXPECT_EQ(git(c.project, {u"status"_s, u"--porcelain"_s, u"--untracked-files=all"_s}), before);
            // Made again: listed still, once.
            ASSERT_TRUE(QDir(c.project + u"/.tolva"_s).removeRecursively());
        }
        EXPECT_EQ(read(exclude).split(u'\n').count(c.line), 1) << read(exclude).toStdString();
    }
    EXPECT_TRUE(read(exclude).startsWith(u"# mine\n*.log\n"_s)) << "the user's lines are kept";
    EXPECT_FALSE(QFileInfo::exists(repository + u"/.gitignore"_s));
    EXPECT_FALSE(QFileInfo::exists(nested + u"/.gitignore"_s));
    EXPECT_FALSE(QFileInfo::exists(linked + u"/.gitignore"_s));
    EXPECT_FALSE(QFileInfo::exists(repository + u"/.git/worktrees/linked/info/exclude"_s))
        << "a linked work tree reads the clone's exclude";

    // A project in no repository: nothing of git's is made.
    const QString plain = home.folder(u"plain"_s);
    EXPECT_TRUE(GitInfoExclude::add(plain + u"/.tolva"_s));
    ASSERT_TRUE(FollowedFolders::makePath(plain, plain + u"/.tolva"_s));
    EXPECT_EQ(QDir(plain).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{u".tolva"_s});
}

} // namespace
} // namespace tolva
