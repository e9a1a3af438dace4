/*
 * Runs the apply service against real files in a temporary folder and compares the bytes on disk
 * with the state the service reports. The fixture lays out a project, a folder beside it and links
 * between them. The service reads the project folder through a callback, so a test assigns
 * workingDirectory before it applies and may switch it later. A block id ties apply, undo and
 * reject together, and blockStates is looked up by that id. The JSON coding of the states is
 * tested at the end without the fixture.
 */
#include "devservices/code_apply_service.h"
#include "support/files.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using ApplyState = CodeApplyService::ApplyState;

using test::writeFile;

// A project folder beside a folder outside it, with a link out of the project.
class CodeApply : public ::testing::Test {
protected:
    // workingDirectory stays empty here, so a test starts with no project until it sets one. A
    // failed ASSERT in this method keeps the test body from running.
    void SetUp() override {
        project = root.path() + QStringLiteral("/project");
        outside = root.path() + QStringLiteral("/outside");
        QDir().mkpath(project + QStringLiteral("/src"));
        QDir().mkpath(outside);
        writeFile(outside + QStringLiteral("/secret.txt"), "untouched");
        writeFile(project + QStringLiteral("/src/inner.txt"), "inner");
        ASSERT_TRUE(QFile::link(outside, project + QStringLiteral("/out")));
        // A link to a single file, where /out links a whole folder: one puts the escape in the
        // last part of a path, the other in a parent.
        ASSERT_TRUE(QFile::link(outside + QStringLiteral("/secret.txt"),
                                project + QStringLiteral("/secret-link.txt")));
        ASSERT_TRUE(QFile::link(project + QStringLiteral("/src/inner.txt"),
                                project + QStringLiteral("/inner-link.txt")));
        // The target is not created, so a write that followed this link would make root/nowhere.
        // The first test checks that it does not appear.
        ASSERT_TRUE(
            QFile::link(root.path() + QStringLiteral("/nowhere"), project + QStringLiteral("/dangling.txt")));
    }

    // Every file under the outside folder with its bytes.
    QMap<QString, QByteArray> outsideContents() const {
        QMap<QString, QByteArray> contents;
        const QDir dir(outside);
        // Hidden entries are listed too, so a dot file left behind would change the result. A new
        // subfolder shows up as a new key, though the loop does not descend into it.
        for (const QString& name : dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
            contents.insert(name, test::readAll(dir.filePath(name)));
        }
        return contents;
    }

    QTemporaryDir root;
    QString project;
    QString outside;
    QString workingDirectory;
    // The lambda captures this and returns the member's present value, so assigning
    // workingDirectory after construction is enough to open another project.
    CodeApplyService service{[this] { return workingDirectory; }};
};

TEST_F(CodeApply, WritesOnlyInsideTheProjectWithLinksResolved) {
    workingDirectory = project;
    const QMap<QString, QByteArray> before = outsideContents();
    const struct {
        QString path;
        // Relative to the project; none when the apply must be refused.
        std::optional<QString> written;
    } cases[] = {
        {QStringLiteral("src/main.cpp"), QStringLiteral("src/main.cpp")},
        {QStringLiteral("new/deep/file.txt"), QStringLiteral("new/deep/file.txt")},
        {project + QStringLiteral("/abs.txt"), QStringLiteral("abs.txt")},
        {QStringLiteral("src/../up.txt"), QStringLiteral("up.txt")},
        {QStringLiteral("inner-link.txt"), QStringLiteral("src/inner.txt")},
        {QStringLiteral("../outside/secret.txt"), std::nullopt},
        {QStringLiteral("../sibling.txt"), std::nullopt},
        {QStringLiteral("src/../../escape.txt"), std::nullopt},
        {outside + QStringLiteral("/secret.txt"), std::nullopt},
        {QStringLiteral("/etc/tolva-should-not-exist"), std::nullopt},
        {QStringLiteral("out/secret.txt"), std::nullopt},
        {QStringLiteral("out/new/folder/made.txt"), std::nullopt},
        {QStringLiteral("secret-link.txt"), std::nullopt},
        {QStringLiteral("dangling.txt"), std::nullopt},
        {QStringLiteral("."), std::nullopt},
        {QStringLiteral("src"), std::nullopt},
        {QString(), std::nullopt},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        // Each row gets its own id and its own content, such as block-1 with "code 1". A state or
        // file left by an earlier row therefore cannot satisfy a later check.
        const QString id = QStringLiteral("block-%1").arg(++n);
        const QByteArray code = "code " + QByteArray::number(n);
        const auto result = service.apply(id, QString::fromUtf8(code), c.path);
        if (c.written) {
            ASSERT_TRUE(result.has_value()) << result.error().toStdString();
            EXPECT_EQ(test::readAll(project + u'/' + *c.written), code);
            EXPECT_EQ(service.blockStates().value(id), ApplyState::applied);
        } else {
            ASSERT_FALSE(result.has_value());
            EXPECT_FALSE(result.error().isEmpty());
            // A refused apply must leave no entry, not even a pending one.
            EXPECT_FALSE(service.blockStates().contains(id));
        }
        // Whatever was asked, nothing outside the project changed.
        EXPECT_EQ(outsideContents(), before);
        // outsideContents looks into the outside folder alone, so the places beside it need their
        // own checks. These are the files that ../sibling.txt, src/../../escape.txt and the
        // dangling link would have produced.
        EXPECT_FALSE(QFileInfo::exists(root.path() + QStringLiteral("/sibling.txt")));
        EXPECT_FALSE(QFileInfo::exists(root.path() + QStringLiteral("/escape.txt")));
        EXPECT_FALSE(QFileInfo::exists(root.path() + QStringLiteral("/nowhere")));
        EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/etc/tolva-should-not-exist")));
    }
    // The inner link is still a link: the write went through it.
    EXPECT_TRUE(QFileInfo(project + QStringLiteral("/inner-link.txt")).isSymLink());
}

// The fixture leaves workingDirectory empty and this test keeps it so. Even an absolute path to an
// existing, writable file must then be refused.
TEST_F(CodeApply, RefusesEveryPathWithoutAProject) {
    writeFile(project + QStringLiteral("/a.txt"), "before");
    for (const QString& path : {project + QStringLiteral("/a.txt"), QStringLiteral("a.txt"),
                                root.path() + QStringLiteral("/b.txt")}) {
        SCOPED_TRACE(path.toStdString());
        const auto result = service.apply(QStringLiteral("b"), QStringLiteral("after"), path);
        ASSERT_FALSE(result.has_value());
        EXPECT_TRUE(result.error().contains(QStringLiteral("no project")));
    }
    EXPECT_EQ(test::readAll(project + QStringLiteral("/a.txt")), "before");
    EXPECT_FALSE(QFileInfo::exists(root.path() + QStringLiteral("/b.txt")));
    // With an empty project folder a relative path could resolve against the process's current
    // directory, so that place is checked as well.
    EXPECT_FALSE(QFileInfo::exists(QDir::current().filePath(QStringLiteral("a.txt"))));
    EXPECT_TRUE(service.blockStates().isEmpty());
}

// Covers two things a text-based undo would lose: the file mode and bytes that are not valid
// UTF-8.
TEST_F(CodeApply, UndoRestoresTheExactBytesAndModeOfTheSameFile) {
    workingDirectory = project;
    const QString script = project + QStringLiteral("/run.sh");
    writeFile(script, "#!/bin/sh\necho old\n");
    // For a file the process owns, Qt reports the User flags along with the Owner flags. Both sets
    // are needed for the later equality checks to hold; the mode on disk is 0750.
    const QFile::Permissions executable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                          QFile::ReadUser | QFile::WriteUser | QFile::ExeUser |
                                          QFile::ReadGroup | QFile::ExeGroup;
    ASSERT_TRUE(QFile::setPermissions(script, executable));
    // "café, naïve" in Latin-1: not UTF-8.
    const QByteArray latin1("caf\xe9, na\xefve\r\n", 14);
    const QString legacy = project + QStringLiteral("/src/legacy.txt");
    // Decoding these bytes as UTF-8 would replace \xe9 and \xef, so undo can match them again only
    // if it kept raw bytes.
    writeFile(legacy, latin1);

    ASSERT_TRUE(service.apply(QStringLiteral("s"), QStringLiteral("#!/bin/sh\necho new\n"),
                              QStringLiteral("run.sh")));
    ASSERT_TRUE(
        service.apply(QStringLiteral("l"), QStringLiteral("ünïcode"), QStringLiteral("src/legacy.txt")));
    // Apply itself must keep the mode: a script that was executable stays so after its content is
    // replaced.
    EXPECT_EQ(QFile::permissions(script), executable);
    EXPECT_EQ(test::readAll(legacy), QStringLiteral("ünïcode").toUtf8());

    // Another project opened in between: undo still writes the file apply wrote.
    workingDirectory = outside;
    ASSERT_TRUE(service.undo(QStringLiteral("s"), QStringLiteral("run.sh")));
    ASSERT_TRUE(service.undo(QStringLiteral("l"), QStringLiteral("src/legacy.txt")));
    EXPECT_EQ(test::readAll(script), "#!/bin/sh\necho old\n");
    EXPECT_EQ(QFile::permissions(script), executable);
    EXPECT_EQ(test::readAll(legacy), latin1);
    // If undo resolved run.sh against the project open now, the file would turn up here.
    EXPECT_FALSE(QFileInfo::exists(outside + QStringLiteral("/run.sh")));
    // Undo uses up the saved content: the block returns to pending, and a second undo has nothing
    // left to restore.
    EXPECT_EQ(service.blockStates().value(QStringLiteral("s")), ApplyState::pending);
    EXPECT_EQ(service.undo(QStringLiteral("s"), QStringLiteral("run.sh")).error(),
              QStringLiteral("No undo data available for this block."));
}

// The saved content belongs to the block, one version each. Here a saves v0, then v1 in its place,
// and b saves v2. Undoing b gives v2 and undoing a gives v1; v0 is gone.
TEST_F(CodeApply, UndoKeepsEachBlocksOwnEarlierContent) {
    workingDirectory = project;
    const QString file = project + QStringLiteral("/f.txt");
    writeFile(file, "v0");
    ASSERT_TRUE(service.apply(QStringLiteral("a"), QStringLiteral("v1"), QStringLiteral("f.txt")));
    ASSERT_TRUE(service.apply(QStringLiteral("a"), QStringLiteral("v2"), QStringLiteral("f.txt")));
    ASSERT_TRUE(service.apply(QStringLiteral("b"), QStringLiteral("v3"), QStringLiteral("f.txt")));
    ASSERT_TRUE(service.undo(QStringLiteral("b"), QStringLiteral("f.txt")));
    EXPECT_EQ(test::readAll(file), "v2");
    // Block a's undo holds what its second apply replaced.
    ASSERT_TRUE(service.undo(QStringLiteral("a"), QStringLiteral("f.txt")));
    EXPECT_EQ(test::readAll(file), "v1");

    // A file made by apply has nothing to go back to and stays.
    ASSERT_TRUE(service.apply(QStringLiteral("c"), QStringLiteral("made"), QStringLiteral("x/y/new.txt")));
    EXPECT_EQ(service.undo(QStringLiteral("c"), QStringLiteral("x/y/new.txt")).error(),
              QStringLiteral("No undo data available for this block."));
    EXPECT_EQ(test::readAll(project + QStringLiteral("/x/y/new.txt")), "made");
}

// The path is within the project at apply time, but by the time of undo the same path leads
// outside. Undo must therefore check the path again and not rely on the earlier result.
TEST_F(CodeApply, UndoRefusesAFolderSwappedForALinkOut) {
    workingDirectory = project;
    writeFile(project + QStringLiteral("/sub/f.txt"), "old");
    ASSERT_TRUE(service.apply(QStringLiteral("a"), QStringLiteral("new"), QStringLiteral("sub/f.txt")));
    ASSERT_TRUE(QDir(project + QStringLiteral("/sub")).removeRecursively());
    // A file of the same name waits behind the link, so an undo that followed it would visibly
    // overwrite these bytes.
    writeFile(outside + QStringLiteral("/f.txt"), "outside");
    ASSERT_TRUE(QFile::link(outside, project + QStringLiteral("/sub")));
    EXPECT_FALSE(service.undo(QStringLiteral("a"), QStringLiteral("sub/f.txt")).has_value());
    EXPECT_EQ(test::readAll(outside + QStringLiteral("/f.txt")), "outside");
    // The entry stays for a later try.
    EXPECT_EQ(service.blockStates().value(QStringLiteral("a")), ApplyState::applied);
}

// The first apply creates a.txt and has nothing to save; the second saves "x", which makes the
// undo possible. Undo must set a to pending and leave the rejected count at the two explicit
// rejects.
TEST_F(CodeApply, RejectedBlocksAreCountedAndUndoNeverRejects) {
    workingDirectory = project;
    service.reject(QStringLiteral("r1"));
    service.reject(QStringLiteral("r2"));
    ASSERT_TRUE(service.apply(QStringLiteral("a"), QStringLiteral("x"), QStringLiteral("a.txt")));
    ASSERT_TRUE(service.apply(QStringLiteral("a"), QStringLiteral("y"), QStringLiteral("a.txt")));
    ASSERT_TRUE(service.undo(QStringLiteral("a"), QStringLiteral("a.txt")));
    EXPECT_EQ(service.rejectedBlockCount(), 2);
    EXPECT_EQ(service.blockStates().value(QStringLiteral("a")), ApplyState::pending);
}

// Exactly one known state name must be present and its value must be an object. An unknown key
// such as note is ignored, two known names are refused, and the case of the letters matters.
TEST(ApplyStateCoding, OneCaseNamedMemberExactly) {
    const struct {
        const char* json;
        std::optional<ApplyState> expected;
    } cases[] = {
        {R"({"pending":{}})", ApplyState::pending},
        {R"({"applied":{}})", ApplyState::applied},
        {R"({"rejected":{},"note":1})", ApplyState::rejected},
        {R"({"applied":{},"rejected":{}})", std::nullopt},
        {R"({})", std::nullopt},
        {R"({"Applied":{}})", std::nullopt},
        {R"({"applied":true})", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const auto decoded = CodeApplyService::decode(QJsonDocument::fromJson(c.json).object());
        // Compared with ASSERT because the next step dereferences decoded whenever a state is
        // expected.
        ASSERT_EQ(decoded.has_value(), c.expected.has_value());
        if (c.expected) {
            EXPECT_EQ(*decoded, *c.expected);
        }
    }
    EXPECT_EQ(CodeApplyService::decode(QJsonObject()).error().reason,
              QStringLiteral("Invalid number of keys found, expected one."));
    // Encoding gives the form that decode accepts: the state's name with an empty object as its
    // value.
    EXPECT_EQ(CodeApplyService::encode(ApplyState::applied),
              (QJsonObject{{QStringLiteral("applied"), QJsonObject()}}));
}

} // namespace
} // namespace tolva
