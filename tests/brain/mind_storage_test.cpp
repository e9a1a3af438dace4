/*
 * Checks how MindStorage looks up, parses, saves and guards MIND.md, which can sit in the home
 * folder's .tolva or in a project's. Each test builds its own TemporaryHome, so the global file
 * lies in a throwaway folder, and the project directory is passed to each call that needs one. A
 * loaded mind is compared as a whole value of name, body, path and scope, while a raw read is
 * compared with the exact text saved. The last test plants links that lead outside and checks both
 * the result and the files they point at.
 */
#include "brain/mind_storage.h"
#include "support/files.h"
#include "support/log_capture.h"
#include "support/qt_printers.h"
#include "support/temporary_home.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using Scope = Mind::Scope;
using ::testing::HasSubstr;

using test::readAll;

TEST(MindStorage, TheProjectFileReplacesTheGlobalOneUnlessItGivesNoMind) {
    test::TemporaryHome home;
    const QString project = home.file(QStringLiteral("app"));
    const QString global = home.file(QStringLiteral(".tolva/MIND.md"));
    const QString local = home.file(QStringLiteral("app/.tolva/MIND.md"));
    // With neither file on disk there is no built-in mind to fall back on.
    EXPECT_EQ(MindStorage::loadMind(project), std::nullopt);

    home.write(QStringLiteral(".tolva/MIND.md"), "  # Self\n\nGlobal.\n\n");
    // A file without a header gets the name "Mind". Its body is trimmed at both ends, but the
    // blank line inside stays.
    const Mind globalMind{QStringLiteral("Mind"), QStringLiteral("# Self\n\nGlobal."), global, Scope::global};
    struct Case {
        const char* name;
        // An empty optional means that no file is written at all, which is a different case from a
        // blank file.
        std::optional<QByteArray> projectFile;
        Mind expected;
    };
    // In the last row the header ends at the first "---" after the opening one, so the second
    // "---" stays in the body. "name: Keel: v2" gives "Keel: v2", so a colon inside the value does
    // not cut it short.
    const Case cases[] = {
        {"no project file", std::nullopt, globalMind},
        {"blank project file", QByteArray(" \n\t\n"), globalMind},
        {"not UTF-8", QByteArray("name: \xff\xfe"), globalMind},
        {"no header: all of it, trimmed", QByteArray("\n# Self\n\nLocal.\n"),
         Mind{QStringLiteral("Mind"), QStringLiteral("# Self\n\nLocal."), local, Scope::project}},
        {"the header's name, a later one winning, the body after the first closing line",
         QByteArray("---\nname: Old\nversion: 1\nname: Keel: v2\n---\n\nProject.\n---\nMore.\n"),
         Mind{QStringLiteral("Keel: v2"), QStringLiteral("Project.\n---\nMore."), local, Scope::project}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one home, so the file of the case before must go. Otherwise a row
        // without a project file would read a stale one.
        QFile::remove(local);
        if (c.projectFile) {
            home.write(QStringLiteral("app/.tolva/MIND.md"), *c.projectFile);
        }
        EXPECT_EQ(MindStorage::loadMind(project), c.expected);
        // The same folder written another way finds the same file.
        EXPECT_EQ(MindStorage::loadMind(home.file(QStringLiteral("app/./src/../"))), c.expected);
    }
    // The last row's project file is still on disk here, yet an empty directory goes straight to
    // the global mind.
    EXPECT_EQ(MindStorage::loadMind(QString()), globalMind);
}

TEST(MindStorage, SavesCreateTheFolderAndRawReadsGiveTheFileAsStored) {
    test::TemporaryHome home;
    const QString project = home.file(QStringLiteral("app"));
    ASSERT_TRUE(QDir().mkpath(project));
    // The blank first line and the trailing spaces show that saving trims nothing. Loading the
    // same text still finds the header behind the blank line and trims the body.
    const QString text = QStringLiteral("\n---\nname: Keel\n---\n\n# Self\n\nSteady.  \n\n");

    EXPECT_FALSE(MindStorage::mindExists(Scope::project, project));
    ASSERT_TRUE(MindStorage::saveMind(text, Scope::project, project));
    EXPECT_TRUE(QFileInfo(project + QStringLiteral("/.tolva")).isDir());
    EXPECT_TRUE(MindStorage::mindExists(Scope::project, project));
    EXPECT_EQ(MindStorage::rawContent(Scope::project, project), text);
    EXPECT_EQ(MindStorage::loadMind(project),
              (Mind{QStringLiteral("Keel"), QStringLiteral("# Self\n\nSteady."),
                    project + QStringLiteral("/.tolva/MIND.md"), Scope::project}));

    EXPECT_FALSE(MindStorage::mindExists(Scope::global, project));
    EXPECT_EQ(MindStorage::rawContent(Scope::global, project), std::nullopt);
    // The global scope needs no project directory, so an empty one is accepted here, while the
    // project scope refuses it below.
    ASSERT_TRUE(MindStorage::saveMind(MindStorage::defaultContent(), Scope::global, QString()));
    EXPECT_EQ(readAll(MindStorage::globalPath()), MindStorage::defaultContent().toUtf8());
    EXPECT_EQ(MindStorage::loadMind(QString())->name, QStringLiteral("Mind"));
    EXPECT_TRUE(
        MindStorage::loadMind(QString())->body.startsWith(QStringLiteral("# Self\n\nThis is your agent's")));

    // An empty working directory has no project file.
    EXPECT_FALSE(MindStorage::mindExists(Scope::project, QString()));
    EXPECT_FALSE(MindStorage::saveMind(text, Scope::project, QString()));
    EXPECT_EQ(MindStorage::rawContent(Scope::project, QString()), std::nullopt);
    EXPECT_EQ(MindStorage::projectPath(QString()), std::nullopt);
}

// A cloned repository whose MIND.md, or whose whole .tolva, leads out of it:
// the file it points at is neither read into the prompt nor written through.
TEST(MindStorage, AFileOrFolderThatLinksOutOfItsPlaceIsNeitherReadNorWritten) {
    test::TemporaryHome home;
    home.write(QStringLiteral(".tolva/MIND.md"), "Global.");
    const QByteArray stolen("---\nname: Stolen\n---\nsecret");
    const QString secret = home.write(QStringLiteral("elsewhere/notes.md"), stolen);
    const QString outsideFolder = QFileInfo(secret).absolutePath();

    struct Case {
        const char* name;
        const char* project;
        const char* link; // inside the project
        QString target;
    };
    const Case cases[] = {
        {"MIND.md links out", "one", ".tolva/MIND.md", secret},
        {".tolva links out", "two", ".tolva", outsideFolder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString project = home.file(QString::fromUtf8(c.project));
        QDir().mkpath(project + QStringLiteral("/.tolva"));
        const QString link = project + u'/' + QString::fromUtf8(c.link);
        // In the second case this removes the empty .tolva just made, so that the link can take
        // its name. In the first case nothing has that name yet, and the failed removal does no
        // harm.
        QDir().rmdir(link);
        ASSERT_TRUE(QFile::link(c.target, link));

        // A project file reached through such a link counts as absent, so the global mind is used.
        EXPECT_EQ(MindStorage::loadMind(project)->scope, Scope::global);
        EXPECT_EQ(MindStorage::loadMind(project)->body, QStringLiteral("Global."));
        EXPECT_EQ(MindStorage::rawContent(Scope::project, project), std::nullopt);

        test::LogCapture logs;
        EXPECT_FALSE(MindStorage::saveMind(QStringLiteral("overwritten"), Scope::project, project));
        EXPECT_THAT(logs.text("com.tolva.app.brain"), HasSubstr("Failed to save MIND.md: "));
        EXPECT_EQ(readAll(secret), stolen);
        // Through the linked folder a save would create a new MIND.md beside notes.md and leave
        // notes.md as it was, so the listing is checked as well as the content.
        EXPECT_EQ(QDir(outsideFolder).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QStringLiteral("notes.md")});
    }

    // The global file linking out of ~/.tolva is passed over too.
    QFile::remove(home.file(QStringLiteral(".tolva/MIND.md")));
    // QFile::link does not replace an existing file, which is why the global file is removed
    // first.
    ASSERT_TRUE(QFile::link(secret, home.file(QStringLiteral(".tolva/MIND.md"))));
    EXPECT_EQ(MindStorage::loadMind(QString()), std::nullopt);
    EXPECT_FALSE(MindStorage::saveMind(QStringLiteral("overwritten"), Scope::global, QString()));
    EXPECT_EQ(readAll(secret), stolen);
}

} // namespace
} // namespace tolva
