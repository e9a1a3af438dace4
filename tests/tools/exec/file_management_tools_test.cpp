/*
 * Runs the tools that create, move, copy, describe and count lines in files, each test on its own
 * harness with relative paths. Much of it guards data: a move or copy must check source and
 * destination against each other before it removes anything, and links are handled as links
 * instead of being followed. The answers are compared as text, and the files are then read back to
 * show what really happened on disk.
 */
#include "tools/exec/developer_tool_harness.h"

#include <QDateTime>
#include <QLocale>
#include <filesystem>

namespace tolva {
namespace {

using test::DeveloperToolHarness;

// Builds the "from → to" part shared by the answers of move_file and copy_file.
QString arrow(const QString& from, const QString& to) {
    return from + QStringLiteral(" \u2192 ") + to;
}

TEST(FileManagementTools, CreateDirectoryMakesEveryLevelAndNamesWhatIsInTheWay) {
    DeveloperToolHarness tools;
    EXPECT_EQ(tools.call("create_directory", {{"path", "a/b/c"}}),
              "Created directory: " + tools.path("a/b/c"));
    EXPECT_TRUE(QFileInfo(tools.path("a/b/c")).isDir());
    // A folder that already exists counts as success, so the call can be repeated.
    EXPECT_EQ(tools.call("create_directory", {{"path", "a/b"}}), "Created directory: " + tools.path("a/b"));

    tools.write("file", "x");
    // A file in the way is an error and keeps its contents. The rest of the message is left open
    // here.
    EXPECT_TRUE(tools.call("create_directory", {{"path", "file"}}).startsWith("Error creating directory: "));
    EXPECT_EQ(tools.read("file"), "x");
    EXPECT_EQ(tools.call("create_directory", {{"path", 3}}), "Error: missing path");
}

TEST(FileManagementTools, MoveReplacesWhatIsAtTheDestinationAndMakesItsFolders) {
    DeveloperToolHarness tools;
    tools.write("one.txt", "one");
    tools.write("old.txt", "old");
    EXPECT_EQ(tools.call("move_file", {{"source", "one.txt"}, {"destination", "old.txt"}}),
              "Moved: " + arrow(tools.path("one.txt"), tools.path("old.txt")));
    EXPECT_EQ(tools.read("old.txt"), "one");
    EXPECT_FALSE(tools.exists("one.txt"));

    // A folder replaces a folder; it never ends up inside it.
    tools.write("src/a.txt", "a");
    tools.write("dst/stale.txt", "stale");
    // Two signs tell replacing from merging or nesting: stale.txt is gone, and there is no
    // dst/src.
    tools.call("move_file", {{"source", "src"}, {"destination", "dst"}});
    EXPECT_EQ(tools.read("dst/a.txt"), "a");
    EXPECT_FALSE(tools.exists("dst/stale.txt"));
    EXPECT_FALSE(tools.exists("dst/src"));

    // The missing parents new and new/deep are made by the move itself.
    EXPECT_EQ(tools.call("move_file", {{"source", "dst"}, {"destination", "new/deep/dst"}}),
              "Moved: " + arrow(tools.path("dst"), tools.path("new/deep/dst")));
    EXPECT_EQ(tools.read("new/deep/dst/a.txt"), "a");
    EXPECT_EQ(tools.call("move_file", {{"source", "x"}}), "Error: missing source or destination");
}

// Each of these would lose data if the destination were removed first: the
// source or a folder holding it, or the folder the source is to move into.
TEST(FileManagementTools, NothingIsRemovedWhenOnePathLiesAtOrInsideTheOther) {
    DeveloperToolHarness tools;
    tools.write("a/b/keep.txt", "b");
    tools.write("a/top.txt", "a");
    tools.write("kept.txt", "kept");
    // Through this link the path link-to-a/b lies inside a although the two texts share no
    // beginning, so comparing path strings is not enough; links have to be resolved first.
    ASSERT_TRUE(QFile::link(tools.path("a"), tools.path("link-to-a")));

    struct Case {
        const char* tool;
        QJsonObject arguments;
        const char* description;
    };
    // The checks work in both directions. Moving a to a/b would put a folder into itself, and
    // moving a/b to a would first remove the folder that holds the source. A missing source has to
    // be noticed before kept.txt is cleared away. The copies pass overwrite where the destination
    // exists, so that they get past that check and reach the one for nesting.
    const Case cases[] = {
        {"move_file", {{"source", "a"}, {"destination", "a/b"}}, "lies inside"},
        {"move_file", {{"source", "a/b"}, {"destination", "a"}}, "lies inside"},
        {"move_file", {{"source", "a"}, {"destination", "link-to-a/b"}}, "lies inside"},
        {"move_file", {{"source", "a"}, {"destination", "a/../a"}}, "same item"},
        {"move_file", {{"source", "missing"}, {"destination", "kept.txt"}}, "does not exist"},
        {"copy_file", {{"source", "a"}, {"destination", "a/b"}, {"overwrite", true}}, "lies inside"},
        {"copy_file", {{"source", "a/b"}, {"destination", "a"}, {"overwrite", true}}, "lies inside"},
        {"copy_file", {{"source", "a"}, {"destination", "a/new"}}, "lies inside"},
        {"copy_file",
         {{"source", "missing"}, {"destination", "kept.txt"}, {"overwrite", true}},
         "does not exist"},
    };
    // All cases run on the same tree, so each one must leave it whole for the next.
    for (const Case& c : cases) {
        const QString answer = tools.call(c.tool, c.arguments);
        SCOPED_TRACE(answer.toStdString());
        EXPECT_TRUE(
            answer.startsWith(qstrcmp(c.tool, "move_file") == 0 ? "Error moving: " : "Error copying: "));
        EXPECT_TRUE(answer.contains(c.description));
        EXPECT_EQ(tools.read("a/b/keep.txt"), "b");
        EXPECT_EQ(tools.read("a/top.txt"), "a");
        EXPECT_EQ(tools.read("kept.txt"), "kept");
        // Copying a into its own new subfolder must not even create that folder, or the copy could
        // meet its own output.
        EXPECT_FALSE(tools.exists("a/new"));
    }
}

TEST(FileManagementTools, ALinkAtTheDestinationIsReplacedAsALink) {
    DeveloperToolHarness tools;
    tools.write("target/precious.txt", "precious");
    tools.write("one.txt", "one");
    tools.write("two.txt", "two");
    // Both links lead to a folder. Following them would place the new file inside target or remove
    // its contents; the link itself has to give way.
    ASSERT_TRUE(QFile::link(tools.path("target"), tools.path("moved-here")));
    ASSERT_TRUE(QFile::link(tools.path("target"), tools.path("copied-here")));

    tools.call("move_file", {{"source", "one.txt"}, {"destination", "moved-here"}});
    tools.call("copy_file", {{"source", "two.txt"}, {"destination", "copied-here"}, {"overwrite", true}});
    EXPECT_EQ(tools.read("moved-here"), "one");
    EXPECT_EQ(tools.read("copied-here"), "two");
    // The name is now a plain file. A link that was still there would mean the move had gone
    // through it.
    EXPECT_FALSE(QFileInfo(tools.path("moved-here")).isSymLink());
    EXPECT_EQ(tools.read("target/precious.txt"), "precious");
}

TEST(FileManagementTools, CopyNeedsOverwriteToReplaceAndCopiesWholeTreesWithTheirLinks) {
    DeveloperToolHarness tools;
    tools.write("a.txt", "new");
    tools.write("b.txt", "old");
    // Without overwrite an existing destination is refused and stays as it was; the same call with
    // the flag replaces it and keeps the source.
    EXPECT_EQ(tools.call("copy_file", {{"source", "a.txt"}, {"destination", "b.txt"}}),
              "Error: destination exists. Set overwrite: true to replace.");
    EXPECT_EQ(tools.read("b.txt"), "old");
    EXPECT_EQ(tools.call("copy_file", {{"source", "a.txt"}, {"destination", "b.txt"}, {"overwrite", true}}),
              "Copied: " + arrow(tools.path("a.txt"), tools.path("b.txt")));
    EXPECT_EQ(tools.read("b.txt"), "new");
    EXPECT_EQ(tools.read("a.txt"), "new");

    tools.write("tree/sub/deep.txt", "deep");
    tools.write("outside/secret.txt", "s");
    // The target is relative to tree/sub and leads to outside in the project root. Copied
    // unchanged to copies/tree/sub it would point at copies/outside, which does not exist, so
    // secret.txt can be found there only if the copy followed the link.
    ASSERT_TRUE(QFile::link(QStringLiteral("../../outside"), tools.path("tree/sub/out")));
    EXPECT_EQ(tools.call("copy_file", {{"source", "tree"}, {"destination", "copies/tree"}}),
              "Copied: " + arrow(tools.path("tree"), tools.path("copies/tree")));
    EXPECT_EQ(tools.read("copies/tree/sub/deep.txt"), "deep");
    EXPECT_EQ(std::filesystem::read_symlink(tools.path("copies/tree/sub/out").toStdString()), "../../outside")
        << "the link is copied as the same link, not followed";
    EXPECT_FALSE(tools.exists("copies/tree/sub/out/secret.txt"));
}

TEST(FileManagementTools, FileInfoShowsTheItemsOwnAttributes) {
    DeveloperToolHarness tools;
    tools.write("Makefile", "all:\n");
    // 1536 bytes are 1.5 KB and are shown as "1 KB", so the fraction is not displayed.
    tools.write("photo.JPG", QByteArray(1536, 'x'));
    QDir().mkpath(tools.path("folder.d"));
    ASSERT_TRUE(QFile::link(tools.path("photo.JPG"), tools.path("link")));
    const QFileInfo photo(tools.path("photo.JPG"));
    // Formatted with the same locale as the answer, so the test does not depend on the language
    // settings of the machine.
    const QString modified = QLocale().toString(photo.lastModified(), QLocale::ShortFormat);

    EXPECT_EQ(tools.call("file_info", {{"path", "photo.JPG"}}),
              "path: " + tools.path("photo.JPG") +
                  "\nis_directory: false\nsize: 1 KB\nmodified: " + modified + "\nextension: JPG");
    const QString makefile = tools.call("file_info", {{"path", "Makefile"}});
    // The answer ends with the modification time: a name without a dot gets no extension line at
    // all, not an empty one.
    EXPECT_TRUE(makefile.endsWith(
        "size: 5 B\nmodified: " +
        QLocale().toString(QFileInfo(tools.path("Makefile")).lastModified(), QLocale::ShortFormat)))
        << makefile.toStdString();
    const QString folder = tools.call("file_info", {{"path", "folder.d"}});
    EXPECT_TRUE(folder.contains("\nis_directory: true\n"));
    EXPECT_TRUE(folder.endsWith("\nextension: d"));
    const QString link = tools.call("file_info", {{"path", "link"}});
    // On Unix a link's own size is the length of the path it stores, here that of photo.JPG, and
    // not the 1536 bytes of the photo.
    EXPECT_TRUE(link.contains(QStringLiteral("\nsize: %1 B\n").arg(tools.path("photo.JPG").size())))
        << "a link reports its own size: " << link.toStdString();

    EXPECT_EQ(tools.call("file_info", {{"path", "none"}}), "Path does not exist: " + tools.path("none"));
    // A missing path is a normal answer here, while file_info reports it in a sentence of its own.
    EXPECT_EQ(tools.call("path_exists", {{"path", "none"}}), "exists: false\nis_directory: false");
    EXPECT_EQ(tools.call("path_exists", {{"path", "folder.d"}}), "exists: true\nis_directory: true");
    EXPECT_EQ(tools.call("path_exists", {{"path", "link"}}), "exists: true\nis_directory: false");
    EXPECT_EQ(tools.call("path_exists", {}), "Error: missing path");
}

TEST(FileManagementTools, CountLinesSplitsAtEveryLineEndingCharacter) {
    DeveloperToolHarness tools;
    // The count is the number of separators plus one, so an empty file has 1 line and "one\ntwo\n"
    // has 3. Carriage return and line feed count separately: "one\r\ntwo\r\n" has 4 separators and
    // 5 lines. Vertical tab, form feed, U+0085, U+2028 and U+2029 separate as well. The literal
    // with \x0b is cut into pieces because the letter after it would be read as another
    // hexadecimal digit.
    const struct {
        QByteArray bytes;
        int lines;
        bool trailing;
    } cases[] = {
        {"one\ntwo\n", 3, true},
        {"one\r\ntwo\r\n", 5, true},
        {"", 1, true},
        {"one", 1, false},
        {"a\rb\x0b"
         "c\x0c"
         "d",
         4, false},
        {"a\u2028b\u2029c\xc2\x85", 4, true},
    };
    for (const auto& c : cases) {
        const QString file = tools.write("f.txt", c.bytes);
        EXPECT_EQ(tools.call("count_lines", {{"path", "f.txt"}}),
                  QStringLiteral("%1: %2 lines (including trailing newline: %3)")
                      .arg(file)
                      .arg(c.lines)
                      .arg(c.trailing ? "true" : "false"))
            << c.bytes.toStdString();
    }
    // The bytes ff and fe never occur in UTF-8, so the file cannot be read as text and no count is
    // given.
    tools.write("bad.txt", "ok\xff\xfe");
    EXPECT_TRUE(tools.call("count_lines", {{"path", "bad.txt"}}).startsWith("Error: "));
}

} // namespace
} // namespace tolva
