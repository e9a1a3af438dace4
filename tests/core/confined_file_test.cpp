/*
 * Checks that a confined write creates missing folders and the file inside its folder, and refuses
 * a path that leaves it through a link or dot-dots. The fixture builds a home folder and an
 * outside folder under one temporary directory, and the refusal tests list the outside folder to
 * show that it stayed empty.
 */
#include "core/confined_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using namespace Qt::StringLiterals;

class ConfinedFileWriteTest : public testing::Test {
protected:
    ConfinedFileWriteTest() {
        QDir().mkpath(folder());
        QDir().mkpath(outside());
    }
    QString folder() const { return temp.filePath(u"home/.tolva"_s); }
    QString outside() const { return temp.filePath(u"elsewhere"_s); }
    bool link(const QString& target, const QString& at) const { return QFile::link(target, at); }

    QTemporaryDir temp;
};

TEST_F(ConfinedFileWriteTest, MissingFoldersInsideAreMade) {
    ASSERT_TRUE(ConfinedFile::write(folder() + u"/a/b/MIND.md"_s, folder(), "hi"));
    QFile written(folder() + u"/a/b/MIND.md"_s);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), "hi");
    // The folder itself may be missing too.
    const QString fresh = temp.filePath(u"home/new/.tolva"_s);
    EXPECT_TRUE(ConfinedFile::write(fresh + u"/MIND.md"_s, fresh, "hi"));
}

TEST_F(ConfinedFileWriteTest, NoFolderIsMadeThroughALinkOut) {
    ASSERT_TRUE(link(outside(), folder() + u"/out"_s));
    struct Case {
        const char* name;
        QString file;
    };
    // In the dot-dots case, made/.. leads back to the folder, the next step up to home and the
    // last to the temporary directory, so the path ends in elsewhere/new.
    const Case cases[] = {
        {"missing folders under the link", folder() + u"/out/new/deeper/MIND.md"_s},
        {"the link itself as the folder", folder() + u"/out/MIND.md"_s},
        {"dot-dots past the folder", folder() + u"/made/../../../elsewhere/new/MIND.md"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(ConfinedFile::write(c.file, folder(), "secret"));
        EXPECT_EQ(QDir(outside()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{});
    }
    EXPECT_FALSE(QFileInfo::exists(folder() + u"/made"_s)) << "nothing made for a refused write";
}

TEST_F(ConfinedFileWriteTest, AFolderOutsideTheRootIsRefusedBeforeAnythingIsMade) {
    const QString project = temp.filePath(u"project"_s);
    QDir().mkpath(project);
    ASSERT_TRUE(link(outside(), project + u"/.tolva"_s));
    // The file does lie within the folder it names, but that folder is itself a link to the
    // outside. The fourth argument gives the root that the folder has to lie in.
    EXPECT_FALSE(
        ConfinedFile::write(project + u"/.tolva/sub/MIND.md"_s, project + u"/.tolva"_s, "x", project));
    EXPECT_EQ(QDir(outside()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{});
}

} // namespace
} // namespace tolva
