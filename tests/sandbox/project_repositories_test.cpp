#include "sandbox/project_repositories.h"
#include "support/event_wait.h"
#include "support/qt_printers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tolva {
namespace {

QString canonical(const QString& path) {
    return QFileInfo(path).canonicalFilePath();
}

void writeFile(const QString& path, const QByteArray& content = {}) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// The work trees inside a project: a folder holding a .git folder or a .git
// file, at any depth; not the project's own, nothing under node_modules, and
// nothing reached through a link (its target is walked where it lies).
TEST(ProjectRepositories, TheWalkFindsTheWorkTreesInsideAndFollowsNoLink) {
    QTemporaryDir folder;
    const QString project = canonical(folder.path());
    QDir().mkpath(project + QStringLiteral("/.git/hooks"));
    QDir().mkpath(project + QStringLiteral("/vendor/lib/.git"));
    writeFile(project + QStringLiteral("/examples/deep/inner/.git"), "gitdir: ../../../.git/modules/inner\n");
    QDir().mkpath(project + QStringLiteral("/node_modules/pkg/.git"));
    QDir().mkpath(project + QStringLiteral("/src/plain"));
    QTemporaryDir elsewhere;
    QDir().mkpath(elsewhere.path() + QStringLiteral("/linked/.git"));
    ASSERT_TRUE(QFile::link(elsewhere.path() + QStringLiteral("/linked"), project + QStringLiteral("/link")));
    EXPECT_EQ(ProjectRepositories::walk(project),
              (QStringList{project + QStringLiteral("/examples/deep/inner"),
                           project + QStringLiteral("/vendor/lib")}));
}

// What a walk found is kept: a repository made since is found by the walk
// after it (refresh, off the caller's thread), which changes the generation.
TEST(ProjectRepositories, ARepositoryMadeLaterIsFoundByTheNextWalk) {
    QTemporaryDir folder;
    const QString project = canonical(folder.path());
    ProjectRepositories repositories;
    EXPECT_FALSE(repositories.known(project));
    EXPECT_EQ(repositories.of(project), QStringList());
    EXPECT_TRUE(repositories.known(project));
    const std::uint64_t before = repositories.generation();
    QDir().mkpath(project + QStringLiteral("/made/.git"));
    EXPECT_EQ(repositories.of(project), QStringList());
    repositories.refresh(project);
    EXPECT_TRUE(test::waitUntil([&] { return repositories.generation() != before; }));
    EXPECT_EQ(repositories.of(project), QStringList{project + QStringLiteral("/made")});
}

} // namespace
} // namespace tolva
