// "Open in Editor": the user's editor in a terminal at the line, else the
// desktop's opener, else nothing offered. Fake programs stand in for all three
// and record what they were handed.

#include "platform/editor_launcher.h"
#include "support/event_wait.h"
#include "support/fake_program.h"
#include "support/qt_printers.h"

#include <QDir>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using namespace Qt::StringLiterals;

class EditorLauncherTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* variable : {"VISUAL", "EDITOR", "PATH"}) {
            saved.append(qgetenv(variable));
        }
        qunsetenv("VISUAL");
        qunsetenv("EDITOR");
    }
    void TearDown() override {
        qputenv("VISUAL", saved[0]);
        qputenv("EDITOR", saved[1]);
        qputenv("PATH", saved[2]);
    }

    QList<QByteArray> saved;
};

TEST_F(EditorLauncherTest, TheEditorRunsInATerminalAtTheLineElseTheOpenerGetsTheFile) {
    test::FakeProgram terminal(u"x-terminal-emulator"_s, u"[ \"$1\" = -e ] && shift; exec \"$@\""_s);
    test::FakeProgram editor(u"fake-editor"_s, u"exit 0"_s);
    test::FakeProgram opener(u"xdg-open"_s, u"exit 0"_s);
    const QString file = u"/work/my project/-odd.swift"_s;

    // $EDITOR, with words of its own, when $VISUAL is unset; the line as "+N".
    qputenv("EDITOR", (editor.path() + u" --wait"_s).toUtf8());
    ASSERT_TRUE(EditorLauncher::open(file, 12));
    ASSERT_TRUE(test::waitUntil([&] { return !editor.invocations().isEmpty(); }));
    EXPECT_EQ(editor.invocations()[0].arguments, (QStringList{u"--wait"_s, u"+12"_s, file}));

    // $VISUAL wins; a file row has no line.
    qputenv("VISUAL", editor.path().toUtf8());
    ASSERT_TRUE(EditorLauncher::open(file));
    ASSERT_TRUE(test::waitUntil([&] { return editor.invocations().size() == 2; }));
    EXPECT_EQ(editor.invocations()[1].arguments, QStringList{file});
    EXPECT_TRUE(opener.invocations().isEmpty());

    // No editor named: the desktop's default application, through the opener.
    qunsetenv("VISUAL");
    qunsetenv("EDITOR");
    ASSERT_TRUE(EditorLauncher::open(file, 3));
    ASSERT_TRUE(test::waitUntil([&] { return !opener.invocations().isEmpty(); }));
    EXPECT_EQ(opener.invocations()[0].arguments, QStringList{file});
}

TEST_F(EditorLauncherTest, WithNeitherAnEditorInATerminalNorAnOpenerNothingIsOffered) {
    // None of the machine's programs.
    qputenv("PATH", "/nonexistent");
    EXPECT_FALSE(EditorLauncher::isAvailable());
    EXPECT_FALSE(EditorLauncher::open(u"/a.swift"_s, 1));
    // An editor without a terminal to run it in does not count either.
    qputenv("VISUAL", "vi");
    EXPECT_FALSE(EditorLauncher::isAvailable());
}

TEST(EditorLauncherPaths, PathsAreMadeAbsoluteSoNoneReadsAsAnOption) {
    EXPECT_EQ(EditorLauncher::absolutePath(u"/a/../b c/x.swift"_s, u"/w"_s), u"/b c/x.swift"_s);
    EXPECT_EQ(EditorLauncher::absolutePath(u"-rf.swift"_s, u"/w d"_s), u"/w d/-rf.swift"_s);
    EXPECT_EQ(EditorLauncher::absolutePath(u"x.swift"_s, QString()), QDir::currentPath() + u"/x.swift"_s);
}

} // namespace
} // namespace tolva
