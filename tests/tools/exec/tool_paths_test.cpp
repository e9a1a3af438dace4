/*
 * Tables of inputs and expected results pin down three kinds of pure text work on paths: resolving
 * a tool's path against a working directory, cleaning a path into the form used for lookup, and
 * printing a byte count. No file is created or opened. The expected values lean on the process's
 * own home and current folder, read at run time, so the rows hold wherever the tests are started.
 */
#include "os/paths.h"
#include "support/qt_printers.h"
#include "tools/exec/judged_places.h"
#include "tools/exec/tool_paths.h"

#include <QDir>
#include <gtest/gtest.h>

namespace tolva {
namespace {

TEST(ToolPaths, ResolvesAgainstTheWorkingDirectoryWithoutCleaningUp) {
    const QString home = Paths::home();
    struct Case {
        QString path;
        QString workingDirectory;
        QString expected;
    };
    // An absolute path comes back untouched, dots and final slash included, while a relative one
    // is joined to the folder with its ".." kept but its final slash dropped: "dir/" in "/p" gives
    // "/p/dir". A tilde with an unknown user stays literal and is not put under "/p". The "~root"
    // row needs a system where root's home is /root.
    const Case cases[] = {
        {QStringLiteral("/etc/hosts"), QStringLiteral("/p"), QStringLiteral("/etc/hosts")},
        {QStringLiteral("/a/./b/../c/"), QStringLiteral("/p"), QStringLiteral("/a/./b/../c/")},
        {QStringLiteral("~"), QStringLiteral("/p"), home},
        {QStringLiteral("~/notes.txt"), QStringLiteral("/p"), home + QStringLiteral("/notes.txt")},
        {QStringLiteral("~root/x"), QStringLiteral("/p"), QStringLiteral("/root/x")},
        {QStringLiteral("~no-such-user-here/x"), QStringLiteral("/p"),
         QStringLiteral("~no-such-user-here/x")},
        {QStringLiteral("src/a.txt"), QStringLiteral("/p"), QStringLiteral("/p/src/a.txt")},
        {QStringLiteral("../x"), QStringLiteral("/p/q"), QStringLiteral("/p/q/../x")},
        {QStringLiteral("dir/"), QStringLiteral("/p"), QStringLiteral("/p/dir")},
        {QString(), QStringLiteral("/p"), QStringLiteral("/p")},
        {QStringLiteral("x"), QStringLiteral("/"), QStringLiteral("/x")},
        {QStringLiteral("a.txt"), QString(), QDir::currentPath() + QStringLiteral("/a.txt")},
        // A relative project folder still gives an absolute path, never one that a
        // program could read as an option.
        {QStringLiteral("a.txt"), QStringLiteral("-rf"), QDir::currentPath() + QStringLiteral("/-rf/a.txt")},
        {QStringLiteral("a.txt"), QStringLiteral("~/p"), home + QStringLiteral("/p/a.txt")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.path + QStringLiteral(" in ") + c.workingDirectory).toStdString());
        EXPECT_EQ(ToolPaths::resolvePath(c.path, c.workingDirectory), c.expected);
    }
}

// The gate and the executors find a held place by its clean path, which the
// gate takes without a copy where it is clean already: it must be exactly what
// QDir::cleanPath() makes of it either way.
TEST(JudgedPlaces, CleansAsQDirCleansAndLeavesACleanPathAsItIs) {
    for (const char* path :
         {"/",     "",       "/a/b",   "a/b",    "/a/b/",      "//a",       "/a//b", "/a/./b",
          "/a/.",  "./a",    ".",      "/a/..",  "/a/../b",    "..",        "../a",  "/..",
          "/a/.b", "/a/..b", "/a/...", "/a/b..", "/.hidden/x", "/a/b/c.d/e"}) {
        const QString given = QString::fromUtf8(path);
        SCOPED_TRACE(path);
        EXPECT_EQ(JudgedPlaces::clean(given), QDir::cleanPath(given));
        // A key is absolute even for a relative input, which is taken from the process's current
        // folder, so the empty path gives that folder itself.
        EXPECT_EQ(JudgedPlaces::key(given),
                  QDir::cleanPath(given.startsWith(u'/') ? given : QDir::currentPath() + u'/' + given));
    }
}

TEST(ToolPaths, FormatsFileSizes) {
    // Kilobytes are cut, not rounded: 1536 / 1024 is 1.5 but prints "1 KB", and 1048575 stays at
    // "1023 KB". Megabytes carry one decimal and are the largest unit, so 2 GiB prints as "2048.0
    // MB".
    const std::pair<quint64, const char*> cases[] = {
        {0, "0 B"},          {512, "512 B"},      {1023, "1023 B"},
        {1024, "1 KB"},      {1536, "1 KB"},      {1048575, "1023 KB"},
        {1048576, "1.0 MB"}, {1572864, "1.5 MB"}, {2147483648ULL, "2048.0 MB"},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(ToolPaths::formatFileSize(bytes), QString::fromUtf8(text)) << bytes;
    }
}

} // namespace
} // namespace tolva
