// The parts of a large search: the files the walk found, opened beneath their
// folders only when a part is to run.
#include "support/files.h"
#include "support/qt_printers.h"
#include "tools/exec/grep_file_parts.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolva {
namespace {

using test::writeFile;

QByteArray readAll(int descriptor) {
    QByteArray bytes(4096, '\0');
    const ssize_t got = ::pread(descriptor, bytes.data(), bytes.size(), 0);
    return bytes.left(got < 0 ? 0 : got);
}

constexpr GrepFileParts::Limits kSmallParts{.minimumPartFiles = 2, .maximumParts = 3};

// A file of more than a third of the bytes, and small ones in a folder and beside it.
QString makeTree(const QTemporaryDir& scratch) {
    const QString root = QFileInfo(scratch.path()).canonicalFilePath() + QStringLiteral("/tree");
    writeFile(root + QStringLiteral("/big.txt"), QByteArray(256 * 1024, 'x'));
    for (int i = 0; i < 5; ++i) {
        writeFile(root + QStringLiteral("/d/f%1.txt").arg(i), "in d " + QByteArray::number(i));
        writeFile(root + QStringLiteral("/g%1.txt").arg(i), "beside " + QByteArray::number(i));
    }
    return root;
}

TEST(GrepFileParts, PartsOfAboutEqualBytesAreOpenedUnderNamesNoOtherPartHad) {
    const QTemporaryDir scratch;
    const QString root = makeTree(scratch);
    const std::optional<GrepFileParts::Plan> plan = GrepFileParts::plan(root, std::nullopt, kSmallParts);
    ASSERT_TRUE(plan);
    QSet<QString> names;
    QStringList paths;
    for (qsizetype part = 0; part < plan->partCount(); ++part) {
        SCOPED_TRACE(part);
        // The files of the parts before are closed by now, as they are once
        // their greps have started.
        const std::optional<GrepFileParts::HandedFiles> files = plan->open(part);
        ASSERT_TRUE(files);
        ASSERT_EQ(files->files.size(), std::size_t(files->names.size()));
        for (qsizetype i = 0; i < files->names.size(); ++i) {
            const auto& [name, path] = files->paths[i];
            EXPECT_EQ(name, files->names[i]);
            EXPECT_EQ(name, QStringLiteral("/proc/self/fd/%1").arg(files->files[i].get()));
            EXPECT_FALSE(names.contains(name)) << name.toStdString();
            names.insert(name);
            EXPECT_EQ(readAll(files->files[i].get()), test::readAll(path).left(4096));
            paths.append(path);
        }
        // The big file is more than a part's share: its part ends with it.
        for (qsizetype i = 0; i + 1 < files->paths.size(); ++i) {
            EXPECT_FALSE(files->paths[i].second.endsWith(QStringLiteral("/big.txt")));
        }
    }
    paths.sort();
    QStringList expected{root + QStringLiteral("/big.txt")};
    for (int i = 0; i < 5; ++i) {
        expected << root + QStringLiteral("/d/f%1.txt").arg(i) << root + QStringLiteral("/g%1.txt").arg(i);
    }
    expected.sort();
    EXPECT_EQ(paths, expected);
}

TEST(GrepFileParts, AFileThatIsNoLongerWhatTheWalkFoundLeavesItsPartUnmade) {
    const QTemporaryDir scratch;
    const QString outside = scratch.filePath(QStringLiteral("secret.txt"));
    writeFile(outside, "secret");
    const struct {
        const char* name;
        void (*swap)(const QString& path, const QString& outside);
    } cases[] = {
        {"a link to a file outside",
         [](const QString& path, const QString& outside) {
             QFile::remove(path);
             QFile::link(outside, path);
         }},
        {"a folder",
         [](const QString& path, const QString&) {
             QFile::remove(path);
             QDir().mkpath(path);
         }},
        {"a pipe",
         [](const QString& path, const QString&) {
             QFile::remove(path);
             ::mkfifo(QFile::encodeName(path).constData(), 0600);
         }},
        {"gone", [](const QString& path, const QString&) { QFile::remove(path); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QTemporaryDir trees;
        const QString root = makeTree(trees);
        const std::optional<GrepFileParts::Plan> plan = GrepFileParts::plan(root, std::nullopt, kSmallParts);
        ASSERT_TRUE(plan);
        const QString swapped = root + QStringLiteral("/d/f2.txt");
        c.swap(swapped, outside);
        // The folder moved away and another put at its name changes nothing:
        // the files are opened beneath the folder the walk held.
        ASSERT_TRUE(QDir().rename(root + QStringLiteral("/d"), root + QStringLiteral("/moved")));
        writeFile(root + QStringLiteral("/d/f2.txt"), "not the walk's");
        qsizetype unmade = 0;
        for (qsizetype part = 0; part < plan->partCount(); ++part) {
            const std::optional<GrepFileParts::HandedFiles> files = plan->open(part);
            if (!files) {
                ++unmade;
                continue;
            }
            for (const auto& [name, path] : files->paths) {
                EXPECT_NE(path, swapped);
            }
        }
        EXPECT_EQ(unmade, 1);
    }
}

} // namespace
} // namespace tolva
