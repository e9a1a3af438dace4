#include "support/qt_printers.h"
#include "tools/gate/repository_making.h"

#include <gtest/gtest.h>

namespace tolva {
namespace {

TEST(RepositoryMaking, FindsEachInitOfALineAndWhereItMakesTheRepository) {
    const QString folder = QStringLiteral("/work/project");
    const struct {
        const char* line;
        QStringList folders;
    } cases[] = {
        {"git init", {folder}},
        {"git init -q -b main", {folder}},
        {"git init --initial-branch main sub", {folder + QStringLiteral("/sub")}},
        {"git init -- -odd", {folder + QStringLiteral("/-odd")}},
        {"/usr/bin/git init .", {folder}},
        {"git -C ../other init", {QStringLiteral("/work/other")}},
        {"git -C /srv init nested", {QStringLiteral("/srv/nested")}},
        {"git -c init.defaultBranch=main init", {folder}},
        // Among the line's commands, each once, redirections aside.
        {"git init -q && git add . && git commit -m one", {folder}},
        {"echo a; git init sub 2>/dev/null | cat & git init > log",
         {folder + QStringLiteral("/sub"), folder}},
        {"git init\ngit init", {folder}},
        // Quoted control characters split nothing.
        {"echo 'a; git init' \"&& git init\"", {}},
        // Not an init of a work tree, or not one a reader can see.
        {"git init --bare", {}},
        {"git --git-dir=elsewhere init", {}},
        {"git status", {}},
        {"git -C \"$HOME\" init", {}},
        {"git init \"$PLACE\"", {}},
        {"sh -c 'git init'", {}},
        {"echo git init", {}},
        {"git 'init", {}},
    };
    for (const auto& [line, folders] : cases) {
        SCOPED_TRACE(line);
        EXPECT_EQ(RepositoryMaking::initFolders(QString::fromUtf8(line), folder), folders);
    }
}

} // namespace
} // namespace tolva
