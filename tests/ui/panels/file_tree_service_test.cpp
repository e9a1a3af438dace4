// The project file tree: the build over a fixture folder made here, the file
// operations checked with stat, expansion, and rebuilds driven by inotify.

#include "support/event_wait.h"
#include "support/qt_printers.h"
#include "support/temporary_home.h"
#include "ui/panels/file_tree_build.h"
#include "ui/panels/file_tree_operations.h"
#include "ui/panels/file_tree_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace tolva {
namespace {

using namespace Qt::StringLiterals;

// Creates the parent folders first, so a path is all a caller needs. Opening for writing empties
// an existing file, so a repeated call counts as a change to it; the watch tests use that to cause
// events. The file is flushed and closed when the function returns.
void makeFile(const QString& path, const QByteArray& bytes = {}) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The target is stored as given. A relative one such as ".." is resolved from the folder that
// holds the link, and a target that does not exist is accepted, which is how the dangling links
// are made.
void makeLink(const QString& target, const QString& link) {
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0)
        << link.toStdString();
}

// Looks at one level and does not descend, so tests chain calls to walk down. The pointer leads
// into the given list and holds only as long as that list does.
const FileNode* find(const QList<FileNode>& nodes, const QString& name) {
    for (const FileNode& node : nodes) {
        if (node.name == name) {
            return &node;
        }
    }
    return nullptr;
}

// Keeps the order of the nodes, so comparing the result checks the sorting as well as the
// contents.
QStringList names(const QList<FileNode>& nodes) {
    QStringList made;
    for (const FileNode& node : nodes) {
        made.append(node.name);
    }
    return made;
}

// stat of a path, links not followed; none when nothing is there.
std::optional<struct stat> lstatOf(const QString& path) {
    struct stat status{};
    // With lstat a dangling link still counts as present, and a deleted link can be told from the
    // folder it pointed to.
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0) {
        return std::nullopt;
    }
    return status;
}

// The marker keeps a missing file apart from an empty one, and shows up in the failure message
// when bytes are compared.
QByteArray bytesOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

class FileTreeBuildTest : public testing::Test {
protected:
    // Comes first because the two paths below are computed from it. "outside" is a sibling of the
    // root, so a link to it leaves the tree but stays within the temporary folder.
    test::TemporaryHome home;
    QString root = home.file(u"project"_s);
    QString outside = home.file(u"outside"_s);
};

TEST_F(FileTreeBuildTest, OrderHiddenIgnoredAndDepth) {
    // The names are picked to tell sort orders apart: a.txt and B.txt for letter case, file10 and
    // file2 for numbers. The two dot files must not be listed.
    for (const char* name : {"B.txt", "a.txt", "file10.txt", "file2.txt", ".gitignore", ".env", "Makefile"}) {
        makeFile(root + u'/' + QString::fromLatin1(name));
    }
    // An empty folder, to show that folders are listed even with nothing in them.
    QDir().mkpath(root + u"/C"_s);
    // The last entry differs from the first in case alone: "node_modules" is ignored,
    // "Node_modules" is kept, so ignored names are matched by exact case.
    for (const char* ignored :
         {"node_modules/x.js", "venv/y.py", "DerivedData/z", ".hidden/w", "Node_modules/kept.js"}) {
        makeFile(root + u'/' + QString::fromLatin1(ignored));
    }
    // Nine levels: l1 ... l9 with a file in each.
    QString deep = root;
    for (int level = 1; level <= 9; ++level) {
        // The path grows with each round; after level 3 it is root/l1/l2/l3, and f.txt is written
        // there.
        deep += u"/l"_s + QString::number(level);
        makeFile(deep + u"/f.txt"_s);
    }

    const FileTreeSnapshot tree = buildFileTree(root);
    // Folders come before files, and both groups sort without regard to case: C, l1, Node_modules,
    // then a.txt, B.txt. Digits compare as characters, so file10.txt comes before file2.txt.
    EXPECT_EQ(names(tree.nodes), (QStringList{u"C"_s, u"l1"_s, u"Node_modules"_s, u"a.txt"_s, u"B.txt"_s,
                                              u"file10.txt"_s, u"file2.txt"_s, u"Makefile"_s}));
    EXPECT_EQ(find(tree.nodes, u"C"_s)->path, root + u"/C"_s);
    EXPECT_EQ(find(tree.nodes, u"C"_s)->id, root + u"/C"_s);
    EXPECT_EQ(names(find(tree.nodes, u"Node_modules"_s)->children), QStringList{u"kept.js"_s});

    // l7 sits seven levels down and lists its entries; l8, eight down, has none.
    const FileNode* node = find(tree.nodes, u"l1"_s);
    // Steps from l1 down to l8, so after the loop node is l8, the folder eight levels down. The
    // assertion stops the test at the first level that is missing, before its children are read.
    for (int level = 2; level <= 8 && node; ++level) {
        node = find(node->children, u"l"_s + QString::number(level));
        ASSERT_NE(node, nullptr) << level;
        if (level == 7) {
            EXPECT_EQ(names(node->children), (QStringList{u"l8"_s, u"f.txt"_s}));
        }
    }
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(node->isDirectory);
    EXPECT_TRUE(node->children.isEmpty()) << "a folder eight levels down is listed without children";
    // Ignored and hidden folders are not even read, rather than read and left out afterwards.
    EXPECT_FALSE(tree.listedFolders.contains(root + u"/node_modules"_s));
    EXPECT_FALSE(tree.listedFolders.contains(root + u"/.hidden"_s));
    EXPECT_EQ(tree.listedFolders.first(), root);
}

TEST_F(FileTreeBuildTest, LinksAreListedOnceAndNeverLeadOutOfTheRoot) {
    makeFile(root + u"/real/inner.txt"_s);
    makeFile(outside + u"/secret.txt"_s);
    // This name sorts before "real". A build that followed links in listing order would hand the
    // entries to the link and leave the real folder empty.
    makeLink(root + u"/real"_s, root + u"/a-link-inside"_s);
    makeLink(u"/"_s, root + u"/to-root-of-disk"_s);
    // Read from the root, ".." is the folder above it, outside the tree. The link made in real/
    // below has the same target text but leads back to the root itself.
    makeLink(u".."_s, root + u"/to-parent"_s);
    makeLink(outside, root + u"/to-outside"_s);
    makeLink(outside + u"/secret.txt"_s, root + u"/outside-file"_s);
    makeLink(u".."_s, root + u"/real/loop"_s);
    makeLink(root + u"/missing"_s, root + u"/dangling"_s);

    const FileTreeSnapshot tree = buildFileTree(root);
    // A link takes its place by what it points to: links to folders sort among the folders, and
    // outside-file comes after them as a file.
    EXPECT_EQ(names(tree.nodes), (QStringList{u"a-link-inside"_s, u"real"_s, u"to-outside"_s, u"to-parent"_s,
                                              u"to-root-of-disk"_s, u"outside-file"_s}))
        << "the dangling link is left out";

    const FileNode* real = find(tree.nodes, u"real"_s);
    ASSERT_NE(real, nullptr);
    EXPECT_EQ(names(real->children), (QStringList{u"loop"_s, u"inner.txt"_s}))
        << "the real folder keeps its entries; the link to it in the same folder does not take them";
    EXPECT_TRUE(find(tree.nodes, u"a-link-inside"_s)->isDirectory);
    EXPECT_TRUE(find(tree.nodes, u"a-link-inside"_s)->children.isEmpty());
    const FileNode* loop = find(real->children, u"loop"_s);
    ASSERT_NE(loop, nullptr);
    EXPECT_TRUE(loop->isDirectory);
    EXPECT_TRUE(loop->children.isEmpty()) << "the root is listed once";
    // Links that lead out are still shown as folders, but empty: their targets must not be read.
    for (const char* out : {"to-outside", "to-parent", "to-root-of-disk"}) {
        const FileNode* link = find(tree.nodes, QString::fromLatin1(out));
        ASSERT_NE(link, nullptr) << out;
        EXPECT_TRUE(link->isDirectory) << out;
        EXPECT_TRUE(link->children.isEmpty()) << out;
    }
    EXPECT_FALSE(find(tree.nodes, u"outside-file"_s)->isDirectory);
    for (const QString& folder : tree.listedFolders) {
        // Comparing with the separator added keeps a sibling whose name merely begins like the
        // root's from passing.
        EXPECT_TRUE(folder == root || folder.startsWith(root + u'/')) << folder.toStdString();
    }
    // Of the folders reachable here, counting those behind links, just these two are read.
    EXPECT_EQ(tree.listedFolders.size(), 2) << "the root and real/, each once";

    // A link that is the only way to a folder shows its entries.
    makeFile(root + u"/.tucked/shown.txt"_s);
    makeLink(root + u"/.tucked"_s, root + u"/via-link"_s);
    const FileTreeSnapshot again = buildFileTree(root);
    EXPECT_EQ(names(find(again.nodes, u"via-link"_s)->children), QStringList{u"shown.txt"_s});
}

TEST_F(FileTreeBuildTest, TheNodeCapEndsTheBuild) {
    for (int i = 0; i < 30; ++i) {
        // Thirty files in one folder make 31 nodes, since the folder d is a node too.
        makeFile(root + u"/d/f"_s + QString::number(i));
    }
    const FileTreeSnapshot tree = buildFileTree(root, FileTreeLimits{.maxDepth = 8, .maxNodes = 10});
    EXPECT_TRUE(tree.truncated);
    // The count takes in nested nodes: the root has d as its one entry, so ten nodes are d and
    // nine of its files.
    EXPECT_EQ(FileNodes::count(tree.nodes), 10);
    // The default limits leave room for all 31 nodes, so the flag stays off; a root that does not
    // exist gives an empty tree instead of a failure.
    EXPECT_FALSE(buildFileTree(root).truncated);
    EXPECT_TRUE(buildFileTree(home.file(u"missing"_s)).nodes.isEmpty());
}

// Each row: an operation, what it answers, and what stat finds afterwards.
TEST_F(FileTreeBuildTest, OperationsNeverReplaceOrReachThroughLinks) {
    makeFile(root + u"/keep.txt"_s, "bytes");
    makeFile(root + u"/other.txt"_s, "other");
    QDir().mkpath(root + u"/empty"_s);
    makeFile(outside + u"/precious.txt"_s, "outside");
    makeLink(outside, root + u"/link-to-outside"_s);
    makeFile(root + u"/holder/own.txt"_s);
    makeLink(outside, root + u"/holder/way-out"_s);
    // Opening this name for writing in the ordinary way would follow the link and create
    // "nowhere". The row that tries it therefore checks that this target still does not exist.
    makeLink(root + u"/nowhere"_s, root + u"/dangling"_s);

    // The operation is stored as a function, so nothing runs while the table is being built; the
    // loop below runs a row's operation and then its check.
    struct Case {
        const char* name;
        std::function<bool()> run;
        bool answer;
        std::function<void()> check;
    };
    // The rows share one folder and run from top to bottom, so their order is part of the test.
    // The refused renames all need other.txt in place and must come before the row that does
    // rename it, and the last row relies on holder having been deleted by the row above.
    const Case cases[] = {
        {"create a file", [&] { return FileTreeOperations::createFile(root, u"new.txt"_s); }, true,
         [&] {
             // Checked first because the next two lines dereference the same result.
             ASSERT_TRUE(lstatOf(root + u"/new.txt"_s));
             EXPECT_TRUE(S_ISREG(lstatOf(root + u"/new.txt"_s)->st_mode));
             EXPECT_EQ(lstatOf(root + u"/new.txt"_s)->st_size, 0);
         }},
        {"create over a file keeps its bytes",
         [&] { return FileTreeOperations::createFile(root, u"keep.txt"_s); }, false,
         [&] { EXPECT_EQ(bytesOf(root + u"/keep.txt"_s), "bytes"); }},
        {"create over a dangling link writes nothing",
         [&] { return FileTreeOperations::createFile(root, u"dangling"_s); }, false,
         [&] { EXPECT_FALSE(lstatOf(root + u"/nowhere"_s)); }},
        {"create a file in a missing folder",
         [&] { return FileTreeOperations::createFile(root, u"a/b.txt"_s); }, false,
         [&] { EXPECT_FALSE(lstatOf(root + u"/a"_s)); }},
        {"create nested folders", [&] { return FileTreeOperations::createFolder(root, u"x/y/z"_s); }, true,
         [&] { EXPECT_TRUE(S_ISDIR(lstatOf(root + u"/x/y/z"_s)->st_mode)); }},
        {"create an existing folder", [&] { return FileTreeOperations::createFolder(root, u"empty"_s); },
         true, [&] { EXPECT_TRUE(S_ISDIR(lstatOf(root + u"/empty"_s)->st_mode)); }},
        {"rename onto a file",
         [&] {
             // The item is named by its path as encoded bytes, the new name as text. A plain POSIX
             // rename would silently replace the target, which is why the contents of both files
             // are compared afterwards.
             return FileTreeOperations::renameItem(QFile::encodeName(root + u"/other.txt"_s), u"keep.txt"_s);
         },
         false,
         [&] {
             EXPECT_EQ(bytesOf(root + u"/keep.txt"_s), "bytes");
             EXPECT_EQ(bytesOf(root + u"/other.txt"_s), "other");
         }},
        {"rename onto an empty folder",
         [&] {
             return FileTreeOperations::renameItem(QFile::encodeName(root + u"/other.txt"_s), u"empty"_s);
         },
         false,
         [&] {
             EXPECT_TRUE(S_ISDIR(lstatOf(root + u"/empty"_s)->st_mode));
             EXPECT_EQ(bytesOf(root + u"/other.txt"_s), "other");
         }},
        {"rename to its own name",
         [&] {
             // Renaming to the present name answers false and leaves the file as it was.
             return FileTreeOperations::renameItem(QFile::encodeName(root + u"/other.txt"_s), u"other.txt"_s);
         },
         false, [&] { EXPECT_EQ(bytesOf(root + u"/other.txt"_s), "other"); }},
        {"rename out of the folder",
         [&] { return FileTreeOperations::renameItem(QFile::encodeName(root + u"/other.txt"_s), u"../x"_s); },
         false,
         [&] {
             // From the root, "../x" would land beside the project folder, so the check looks
             // there as well as at the file itself.
             EXPECT_EQ(bytesOf(root + u"/other.txt"_s), "other");
             EXPECT_FALSE(lstatOf(home.file(u"x"_s)));
         }},
        {"rename to \"..\"",
         [&] { return FileTreeOperations::renameItem(QFile::encodeName(root + u"/other.txt"_s), u".."_s); },
         false, [&] { EXPECT_EQ(bytesOf(root + u"/other.txt"_s), "other"); }},
        {"rename",
         [&] {
             // The one rename that is meant to succeed; from here on other.txt is gone.
             return FileTreeOperations::renameItem(QFile::encodeName(root + u"/other.txt"_s),
                                                   u"renamed.txt"_s);
         },
         true,
         [&] {
             EXPECT_FALSE(lstatOf(root + u"/other.txt"_s));
             EXPECT_EQ(bytesOf(root + u"/renamed.txt"_s), "other");
         }},
        {"delete a link to a folder",
         [&] { return FileTreeOperations::deleteItem(QFile::encodeName(root + u"/link-to-outside"_s)); },
         true,
         [&] {
             // The link itself goes, while the folder it led to keeps its file.
             EXPECT_FALSE(lstatOf(root + u"/link-to-outside"_s));
             EXPECT_EQ(bytesOf(outside + u"/precious.txt"_s), "outside");
         }},
        {"delete a folder holding a link out",
         [&] { return FileTreeOperations::deleteItem(QFile::encodeName(root + u"/holder"_s)); }, true,
         [&] {
             // Deleting the folder has to remove way-out as a link; descending through it would
             // take precious.txt along.
             EXPECT_FALSE(lstatOf(root + u"/holder"_s));
             EXPECT_EQ(bytesOf(outside + u"/precious.txt"_s), "outside");
         }},
        {"delete what is gone",
         [&] { return FileTreeOperations::deleteItem(QFile::encodeName(root + u"/holder"_s)); }, false,
         [] {}},
    };
    // The trace names the row in a failure message. The check runs even if the answer was wrong,
    // so a failure shows what happened on disk too.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.run(), c.answer);
        c.check();
    }
}

TEST(FileNodeTest, SymbolsAndColoursByExtension) {
    struct Case {
        FileNode node;
        QString symbol;
        QColor color;
    };
    // Makes a file node under an invented folder. Nothing has to exist on disk, because symbol and
    // colour are taken from the name.
    const auto file = [](const char* name) {
        return FileNode::make(u"/p/"_s + QString::fromLatin1(name), QString::fromLatin1(name), false);
    };
    // Three rows cover less obvious names: App.xcodeproj is a folder that still gets its colour by
    // extension, Makefile has no extension and takes the plain symbol and grey, and Main.SWIFT
    // shows that the case of an extension does not matter.
    const Case cases[] = {
        {FileNode::make(u"/p/App.xcodeproj"_s, u"App.xcodeproj"_s, true), u"hammer"_s,
         QColor::fromRgbF(1.0F, 0.6F, 0.2F)},
        {file("project.pbxproj"), u"doc"_s, QColor::fromRgbF(0.3F, 0.6F, 1.0F)},
        {file("logo.svg"), u"chevron.left.forwardslash.chevron.right"_s, QColor::fromRgbF(0.85F, 0.3F, 0.9F)},
        {file("Makefile"), u"doc"_s, QColor::fromRgbF(0.5F, 0.5F, 0.6F)},
        {file("Main.SWIFT"), u"swift"_s, QColor::fromRgbF(1.0F, 0.45F, 0.25F)},
        {file("photo.heic"), u"photo"_s, QColor::fromRgbF(0.5F, 0.5F, 0.6F)},
        {file("run.sh"), u"terminal"_s, QColor::fromRgbF(0.5F, 0.5F, 0.6F)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.node.name.toStdString());
        // The symbol is looked up by extension for files; for the folder row the colour is what
        // gets compared.
        if (!c.node.isDirectory) {
            EXPECT_EQ(FileNode::iconForExtension(FileNodes::pathExtension(c.node.name)), c.symbol);
        }
        EXPECT_EQ(c.node.iconColor().baseColor(), c.color);
    }
}

TEST(FileNodeTest, FilterKeepsMatchesWholeAndOpensTheFoldersOnTheWay) {
    // Sources does not contain "app" in its own name but holds a file that does, while AppKit
    // matches by name and holds a file that does not. The two ways for a folder to be kept are
    // thus apart.
    FileNode sources = FileNode::make(u"/p/Sources"_s, u"Sources"_s, true,
                                      {FileNode::make(u"/p/Sources/App.swift"_s, u"App.swift"_s, false),
                                       FileNode::make(u"/p/Sources/main.swift"_s, u"main.swift"_s, false)});
    FileNode appKit = FileNode::make(u"/p/AppKit"_s, u"AppKit"_s, true,
                                     {FileNode::make(u"/p/AppKit/x.h"_s, u"x.h"_s, false)});
    const QList<FileNode> tree{sources, appKit, FileNode::make(u"/p/readme"_s, u"readme"_s, false)};

    // Matching ignores case. Sources is kept for App.swift alone, loses main.swift and is opened
    // so the match can be seen. AppKit matches itself, so it keeps x.h and stays closed. The
    // readme file is dropped.
    const QList<FileNode> shown = FileNodes::filtered(tree, u"app"_s);
    ASSERT_EQ(names(shown), (QStringList{u"Sources"_s, u"AppKit"_s}));
    EXPECT_TRUE(shown[0].isExpanded);
    EXPECT_EQ(names(shown[0].children), QStringList{u"App.swift"_s});
    EXPECT_FALSE(shown[1].isExpanded);
    EXPECT_EQ(names(shown[1].children), QStringList{u"x.h"_s});
    EXPECT_FALSE(tree[0].isExpanded) << "filtering copies";
    EXPECT_TRUE(FileNodes::filtered(tree, u" app"_s).isEmpty()) << "spaces count";
    // An empty filter gives the tree back unchanged.
    EXPECT_EQ(FileNodes::filtered(tree, QString()), tree);
}

class FileTreeServiceTest : public testing::Test {
protected:
    // Returns at once when no build is running, so it is called right after a step that starts
    // one.
    bool settled(FileTreeService& service) {
        return test::waitUntil([&] { return !service.isLoading(); });
    }

    test::TemporaryHome home;
    QString root = home.file(u"p"_s);
    // Handed to the services in these tests and not moved forward by them; the watch tests further
    // down build their service without it.
    ManualClock clock;
};

TEST_F(FileTreeServiceTest, RootsAreCleanedAndOnlyANewOneIsBuilt) {
    makeFile(root + u"/Sources/App/main.swift"_s);
    FileTreeService service(clock);
    service.refresh();
    EXPECT_FALSE(service.isLoading()) << "no root, no build";
    // An empty path is not taken as a root, so the count of builds stays at zero.
    service.setDirectory(QString());
    EXPECT_EQ(service.buildsStarted(), 0);

    service.setDirectory(root + u"/"_s);
    // The trailing separator is removed before the path is stored.
    EXPECT_EQ(service.workingDirectory(), root);
    ASSERT_TRUE(settled(service));
    // The cleaned form equals the present root, so nothing is rebuilt. The empty path that follows
    // does not clear the root either, and the count stays at one.
    service.setDirectory(root);
    service.setDirectory(QString());
    EXPECT_EQ(service.buildsStarted(), 1);
    EXPECT_EQ(service.workingDirectory(), root);
    EXPECT_EQ(service.rootNodes().first().path, root + u"/Sources"_s) << "one separator between";
    // Folders deep in the tree are watched as well, although none of them has been expanded.
    EXPECT_TRUE(service.watchedFolders().contains(root + u"/Sources/App"_s));
}

TEST_F(FileTreeServiceTest, ExpandToOpensTheFoldersOnTheWayOnly) {
    makeFile(root + u"/Sources/App/main.swift"_s);
    QDir().mkpath(root + u"/Src"_s);
    // As text, the path of "pa" begins with the path of the root "p". It is made here so that the
    // prefix check further down has a real folder to be wrong about.
    QDir().mkpath(home.file(u"pa/x"_s));
    FileTreeService service(clock);
    // Asked before the first tree arrives: it waits for it.
    service.setDirectory(root);
    // The path goes through "..", so it has to be cleaned before its parts can be matched with
    // nodes.
    service.expandTo(root + u"/Sources/../Sources/App/main.swift"_s);
    ASSERT_TRUE(settled(service));

    const auto expanded = [&] { return FileNodes::expandedPaths(service.rootNodes()); };
    // The two folders above the file are opened; the file itself does not count as expanded.
    EXPECT_EQ(expanded(), (QSet<QString>{root + u"/Sources"_s, root + u"/Sources/App"_s}));

    service.toggle(root + u"/Sources"_s);
    // App is toggled after its parent has been closed: a node keeps its own flag, and closing the
    // parent does not reset it.
    service.toggle(root + u"/Sources/App"_s);
    EXPECT_TRUE(expanded().isEmpty());
    service.expandTo(root + u"/Sources"_s);
    // Given a folder, expandTo opens that folder and does not go on into App below it.
    EXPECT_EQ(expanded(), QSet<QString>{root + u"/Sources"_s});
    service.expandTo(home.file(u"pa/x"_s));
    // The same folder written by way of the root; once cleaned it lies outside and must be ignored
    // too.
    service.expandTo(root + u"/../pa/x"_s);
    EXPECT_EQ(expanded(), QSet<QString>{root + u"/Sources"_s}) << "the prefix must end at a separator";

    // A rebuild keeps what is still there expanded.
    service.expandTo(root + u"/Sources/App"_s);
    service.refresh();
    ASSERT_TRUE(settled(service));
    EXPECT_EQ(expanded(), (QSet<QString>{root + u"/Sources"_s, root + u"/Sources/App"_s}));
    // There is no refresh here: the deletion itself leads to a new tree, and the folder that is
    // gone drops out of the expanded set while its parent stays open.
    service.deleteItem(QFile::encodeName(root + u"/Sources/App"_s));
    ASSERT_TRUE(settled(service));
    EXPECT_EQ(expanded(), QSet<QString>{root + u"/Sources"_s});
}

TEST_F(FileTreeServiceTest, AResultForAnEarlierRootIsDropped) {
    makeFile(root + u"/one.txt"_s);
    makeFile(home.file(u"q/two.txt"_s));
    FileTreeService service(clock);
    service.setDirectory(root);
    // The root changes before the first build has been waited for, so a result for the first root
    // may still be on its way when the second is asked for.
    service.setDirectory(home.file(u"q"_s));
    ASSERT_TRUE(settled(service));
    EXPECT_EQ(names(service.rootNodes()), QStringList{u"two.txt"_s});
    // One build for each root is the upper bound; the test does not insist that the first one was
    // started.
    EXPECT_LE(service.buildsStarted(), 2);
}

TEST_F(FileTreeServiceTest, DestroyedMidBuildPublishesNothing) {
    for (int i = 0; i < 300; ++i) {
        // Spreads 300 files over 30 folders, so file 31 goes to d1/f31. The size gives the build
        // enough work that the service is likely destroyed while it is still running.
        makeFile(root + u"/d"_s + QString::number(i % 30) + u"/f"_s + QString::number(i));
    }
    // Declared outside the block below so that it outlives the service, whose signal writes to it.
    int published = 0;
    {
        auto service = std::make_unique<FileTreeService>(clock);
        QObject::connect(service.get(), &FileTreeService::rootNodesChanged, [&published] { ++published; });
        service->setDirectory(root);
    }
    // Handles events for at least 100 ms in total (20 rounds of 5 ms), so that a result queued by
    // a leftover build would have the chance to show up.
    for (int round = 0; round < 20; ++round) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    EXPECT_EQ(published, 0);
}

// The real clock and real inotify: the batch and delay are the service's own.
class FileTreeWatchTest : public testing::Test {
protected:
    test::TemporaryHome home;
    QString root = home.file(u"p"_s);
};

TEST_F(FileTreeWatchTest, ATouchInANestedFolderRebuildsWithExpansionKept) {
    makeFile(root + u"/a/b/old.txt"_s);
    FileTreeService service;
    service.setDirectory(root);
    // Waits for nodes as well as for the end of loading, since expandTo and the count below are
    // meant to work on the first finished tree.
    ASSERT_TRUE(test::waitUntil([&] { return !service.isLoading() && !service.rootNodes().isEmpty(); }));
    service.expandTo(root + u"/a/b"_s);
    // Taken after the first build, so that the later comparison counts just what the touch caused.
    const int builds = service.buildsStarted();

    // The change is two folders below the root and nothing calls refresh, so the new file can
    // reach the tree only through the watch.
    makeFile(root + u"/a/b/new.txt"_s);
    // Waits for the file to appear rather than for loading to end: right after the touch no build
    // may have started yet, and a wait on isLoading() would return too early.
    ASSERT_TRUE(test::waitUntil([&] {
        const FileNode* a = find(service.rootNodes(), u"a"_s);
        const FileNode* b = a ? find(a->children, u"b"_s) : nullptr;
        return b && find(b->children, u"new.txt"_s);
    }));
    // Making a single file can raise several inotify events, yet they must end in one rebuild.
    EXPECT_EQ(service.buildsStarted(), builds + 1);
    EXPECT_EQ(FileNodes::expandedPaths(service.rootNodes()),
              (QSet<QString>{root + u"/a"_s, root + u"/a/b"_s}));
}

TEST_F(FileTreeWatchTest, AThousandTouchesStartAtMostTwoBuilds) {
    QDir().mkpath(root + u"/nested"_s);
    FileTreeService service;
    service.setDirectory(root);
    ASSERT_TRUE(test::waitUntil([&] { return !service.isLoading(); }));
    const int builds = service.buildsStarted();
    // A thousand touches go to 50 names: the first 50 rounds create t0 to t49, and from round 50,
    // which is t0 again, existing files are opened and emptied.
    for (int i = 0; i < 1000; ++i) {
        makeFile(root + u"/nested/t"_s + QString::number(i % 50));
    }
    // A tree built midway could hold fewer files, so the wait asks for all 50 with no build
    // running.
    ASSERT_TRUE(test::waitUntil([&] {
        const FileNode* nested = find(service.rootNodes(), u"nested"_s);
        return nested && nested->children.size() == 50 && !service.isLoading();
    }));
    // A thousand changes may cost two builds at most, which shows that they are gathered into
    // batches and not handled one by one.
    EXPECT_LE(service.buildsStarted() - builds, 2);
}

} // namespace
} // namespace tolva
