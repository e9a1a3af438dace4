#include "support/event_wait.h"
#include "tools/exec/developer_tool_harness.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>

namespace tolva {
namespace {

using test::DeveloperToolHarness;
using test::programOutput;

// Runs a python3 snippet with `arguments` as sys.argv[1:]; the fixtures are made
// by the standard library's own writers, so they hold exactly the hostile entries.
void runPython(const QString& snippet, const QStringList& arguments) {
    QProcess python;
    python.setStandardInputFile(QProcess::nullDevice());
    python.start(QStringLiteral("python3"), QStringList{QStringLiteral("-c"), snippet} + arguments);
    ASSERT_TRUE(python.waitForFinished(test::hangBoundMs()));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
}

// Every path under `folder`, relative to it, sorted.
QStringList entriesUnder(const QString& folder) {
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        entries.append(QDir(folder).relativeFilePath(it.next()));
    }
    entries.sort();
    return entries;
}

TEST(ArchiveTools, HostileNamesReachZipAsOneArgumentEachInTheirOrder) {
    DeveloperToolHarness tools;
    const QStringList names{QStringLiteral("a b.txt"), QStringLiteral("it's;x.txt"),
                            QStringLiteral("$(touch pwned)`touch tick`.txt")};
    for (const QString& name : names) {
        tools.write(name, name.toUtf8());
    }
    const QString answer = tools.call("compress_files", {{"paths", QJsonArray{names[0], names[1], names[2]}},
                                                         {"output", "out; touch x.zip"}});
    EXPECT_TRUE(answer.contains("adding: ")) << answer.toStdString();

    // zip keeps an absolute input's path, without its leading "/".
    QStringList expected;
    for (const QString& name : names) {
        expected.append(tools.path(name).mid(1));
    }
    const QString listed =
        programOutput(QStringLiteral("unzip"), {QStringLiteral("-Z1"), tools.path("out; touch x.zip")});
    EXPECT_EQ(listed.split(u'\n', Qt::SkipEmptyParts), expected);
    for (const char* stray : {"pwned", "tick", "x.zip", "x"}) {
        EXPECT_FALSE(tools.exists(stray)) << stray;
        EXPECT_FALSE(QFileInfo::exists(QDir::current().filePath(QString::fromLatin1(stray)))) << stray;
    }
}

TEST(ArchiveTools, TheExtensionInAnyCaseChoosesTheArchiver) {
    DeveloperToolHarness tools;
    tools.write("in/a.txt", "from zip");
    ASSERT_TRUE(tools.call("compress_files", {{"paths", QJsonArray{"in"}}, {"output", "upper.ZIP"}})
                    .contains("adding"));
    runPython(QStringLiteral("import sys, tarfile, io\n"
                             "for path, mode in ((sys.argv[1], 'w:gz'), (sys.argv[2], 'w')):\n"
                             "    with tarfile.open(path, mode) as t:\n"
                             "        i = tarfile.TarInfo('t.txt'); i.size = 8\n"
                             "        t.addfile(i, io.BytesIO(b'from tar'))\n"),
              {tools.path("packed.tgz"), tools.path("bare")});

    // A zip archive answers as unzip did, with what it made; it makes its folder and
    // overwrites without asking.
    tools.write("zip-out/" + tools.path("in/a.txt").mid(1), "old");
    const QString unzipped =
        tools.call("extract_archive", {{"path", "upper.ZIP"}, {"destination", "zip-out"}});
    EXPECT_TRUE(unzipped.startsWith("Archive:  " + tools.path("upper.ZIP"))) << unzipped.toStdString();
    EXPECT_EQ(tools.read("zip-out/" + tools.path("in/a.txt").mid(1)), "from zip");

    // A tar archive answers as tar did, silent when it succeeds, and needs its folder.
    QDir().mkpath(tools.path("tar-out"));
    EXPECT_EQ(tools.call("extract_archive", {{"path", "packed.tgz"}, {"destination", "tar-out"}}),
              "(no output, exit code: 0)");
    EXPECT_EQ(tools.read("tar-out/t.txt"), "from tar");
    QDir().mkpath(tools.path("bare-out"));
    EXPECT_EQ(tools.call("extract_archive", {{"path", "bare"}, {"destination", "bare-out"}}),
              "(no output, exit code: 0)");
    EXPECT_EQ(tools.read("bare-out/t.txt"), "from tar");
    EXPECT_TRUE(
        tools.call("extract_archive", {{"path", "packed.tgz"}, {"destination", "missing"}})
            .startsWith("Error: the destination '" + tools.path("missing") + "' could not be opened"));
    EXPECT_FALSE(tools.exists("missing"));

    EXPECT_EQ(tools.call("compress_files", {{"paths", "in"}, {"output", "x.zip"}}),
              "Error: missing paths or output");
    EXPECT_EQ(tools.call("compress_files", {{"paths", QJsonArray{"in"}}}), "Error: missing paths or output");
    EXPECT_EQ(tools.call("extract_archive", {{"path", "bare"}}), "Error: missing path or destination");
}

// A folder is packed as it is: a link inside it stays a link (what it leads to
// is not read), the archive being made is not packed into itself, and an archive
// that was there keeps the members not packed again.
TEST(ArchiveTools, CompressFilesPacksLinksAsLinksAndKeepsEarlierMembers) {
    DeveloperToolHarness tools;
    tools.write("in/a.txt", "first");
    tools.write("other.txt", "kept");
    ASSERT_TRUE(tools.call("compress_files", {{"paths", QJsonArray{"other.txt"}}, {"output", "in/out.zip"}})
                    .contains("adding"));
    tools.write("in/a.txt", "second");
    tools.write("secret/key", "secret-key-bytes");
    ASSERT_TRUE(QFile::link(tools.path("secret/key"), tools.path("in/key-link")));

    const QString answer =
        tools.call("compress_files", {{"paths", QJsonArray{"in"}}, {"output", "in/out.zip"}});
    const QString in = tools.path("in").mid(1);
    EXPECT_EQ(answer, QStringList({"  adding: " + in + "/", "  adding: " + in + "/a.txt",
                                   "  adding: " + in + "/key-link"})
                          .join(u'\n'));
    const QString zip = tools.path("in/out.zip");
    EXPECT_EQ(
        programOutput(QStringLiteral("unzip"), {QStringLiteral("-Z1"), zip}).split(u'\n', Qt::SkipEmptyParts),
        QStringList({in + "/", in + "/a.txt", in + "/key-link", tools.path("other.txt").mid(1)}));
    EXPECT_EQ(programOutput(QStringLiteral("unzip"), {QStringLiteral("-p"), zip, in + "/a.txt"}), "second");
    EXPECT_EQ(programOutput(QStringLiteral("unzip"), {QStringLiteral("-p"), zip, in + "/key-link"}),
              tools.path("secret/key"));
}

// Entries that climb out with "../", name an absolute place, or write through a
// link the archive made first: nothing of such an archive is made.
TEST(ArchiveTools, NothingFromAnArchiveLandsOutsideTheDestination) {
    DeveloperToolHarness tools;
    QDir().mkpath(tools.path("outside"));
    runPython(
        QStringLiteral(
            "import sys, io, stat, tarfile, zipfile\n"
            "zip_path, tar_path, absolute, outside = sys.argv[1:]\n"
            "with zipfile.ZipFile(zip_path, 'w') as z:\n"
            "    z.writestr('../x', 'up')\n"
            "    z.writestr(absolute, 'abs')\n"
            "    link = zipfile.ZipInfo('link'); link.create_system = 3\n"
            "    link.external_attr = (stat.S_IFLNK | 0o777) << 16\n"
            "    z.writestr(link, outside)\n"
            "    z.writestr('link/file', 'through')\n"
            "with tarfile.open(tar_path, 'w') as t:\n"
            "    def add(name, data):\n"
            "        i = tarfile.TarInfo(name); i.size = len(data); t.addfile(i, io.BytesIO(data))\n"
            "    add('../x', b'up'); add(absolute, b'abs')\n"
            "    link = tarfile.TarInfo('link'); link.type = tarfile.SYMTYPE; link.linkname = outside\n"
            "    t.addfile(link)\n"
            "    add('link/file', b'through')\n"),
        {tools.path("evil.zip"), tools.path("evil.tar"), tools.path("absolute"), tools.path("outside")});

    for (const char* archive : {"evil.zip", "evil.tar"}) {
        SCOPED_TRACE(archive);
        QDir(tools.path("dest")).removeRecursively();
        QDir().mkpath(tools.path("dest"));
        const QString answer = tools.call("extract_archive", {{"path", archive}, {"destination", "dest"}});
        EXPECT_TRUE(answer.startsWith("Error: the archive's member \"../x\" climbs out"))
            << answer.toStdString();
        EXPECT_EQ(entriesUnder(tools.path("outside")), QStringList());
        EXPECT_FALSE(tools.exists("x"));
        EXPECT_FALSE(tools.exists("absolute"));
        // Refused whole: nothing of it is made, not even its harmless members.
        EXPECT_EQ(entriesUnder(tools.path("dest")), QStringList());
    }
}

} // namespace
} // namespace tolva
