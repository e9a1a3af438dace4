/*
 * Calls the file tools by name with JSON arguments through a ToolHarness and compares the answer
 * text word for word, and after writes also the bytes left on disk. Each test builds its own
 * harness and writes its input files before the call, so the tests share no files through it and
 * can run in any order. Relative paths in the arguments resolve against the harness's root, and
 * the answers name the full path. A file counts one line more than it has line feeds, so text
 * ending in a feed has an empty last line. The memory measurement and the file size limits concern
 * the whole process, so the steps around them have to stay in the order they have.
 */
#include "os/paths.h"
#include "support/file_size_limit.h"
#include "support/process_state.h"
#include "tools/exec/text_file.h"
#include "tools/exec/tool_harness.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QStringList>
#include <algorithm>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolva {
namespace {

using test::FileSizeLimit;
using test::ToolHarness;

QByteArray numberedLines(int count) {
    QByteArray bytes;
    for (int i = 1; i <= count; ++i) {
        bytes += "line " + QByteArray::number(i) + (i < count ? "\n" : "");
    }
    return bytes;
}

// Two feeds in "alpha\nbeta\n" make three lines, the third shown as a bare number and bar. An
// empty file still has one line, and the header keeps the plural for it. The second call passes
// the absolute path where the first passes a relative one; both are accepted.
TEST(ReadFile, ShowsNumberedLinesWithTheRealLineCount) {
    const ToolHarness tools;
    const QString two = tools.write(QStringLiteral("two.txt"), "alpha\nbeta\n");
    const QString empty = tools.write(QStringLiteral("empty.txt"), "");
    EXPECT_EQ(tools.call(QStringLiteral("read_file"), {{"path", "two.txt"}}),
              QStringLiteral("File: %1 (3 lines)\n   1 | alpha\n   2 | beta\n   3 | ").arg(two));
    EXPECT_EQ(tools.call(QStringLiteral("read_file"), {{"path", empty}}),
              QStringLiteral("File: %1 (1 lines)\n   1 | ").arg(empty));
}

// 500 lines is the largest file shown whole. With 10001 lines the notice counts what was left out,
// 10001 - 500 = 9501.
TEST(ReadFile, ShowsFiveHundredLinesAtMostUnlessARangeIsAsked) {
    const ToolHarness tools;
    const QString exact = tools.write(QStringLiteral("500.txt"), numberedLines(500));
    const QString over = tools.write(QStringLiteral("10001.txt"), numberedLines(10001));

    const QString whole = tools.call(QStringLiteral("read_file"), {{"path", exact}});
    EXPECT_TRUE(whole.startsWith(QStringLiteral("File: %1 (500 lines)\n   1 | line 1\n").arg(exact)));
    EXPECT_TRUE(whole.endsWith(QStringLiteral("\n 500 | line 500")));

    const QString cut = tools.call(QStringLiteral("read_file"), {{"path", over}});
    EXPECT_TRUE(
        cut.startsWith(QStringLiteral("File: %1 (10001 lines total, showing first 500)\n").arg(over)));
    EXPECT_TRUE(cut.endsWith(QStringLiteral(
        " 500 | line 500\n\n[... 9501 more lines. Use start_line/end_line to read specific sections.]")));

    // Five digits push the bar one place to the right; a range has no cap.
    const QString range =
        tools.call(QStringLiteral("read_file"), {{"path", over}, {"start_line", 9999}, {"end_line", 20000}});
    EXPECT_EQ(range, QStringLiteral("File: %1 (lines 9999-20000 of 10001)\n9999 | line 9999\n10000 | line "
                                    "10000\n10001 | line 10001")
                         .arg(over));
}

// Megabytes after the first 500 lines are only counted and checked, on several
// threads: the count is the whole file's, a character across their pieces is
// whole, and a byte that is not UTF-8 deep in that rest fails the read.
TEST(ReadFile, TheLongRestOfAFileIsCountedAndCheckedWhole) {
    const ToolHarness tools;
    QByteArray bytes = numberedLines(600) + '\n';
    qsizetype lines = 600;
    while (bytes.size() < 5 * 1024 * 1024) {
        // One filler line is 997 + 4 + 1 = 1002 bytes. That does not divide a power of two, so the
        // four-byte characters fall at shifting offsets against pieces of such a size, rather than
        // at the same place in each.
        bytes += QByteArray(997, 'x') + "\xF0\x9F\x98\x80\n";
        ++lines;
    }
    // The text after the last feed is a line of its own, which is why the header is expected to
    // say `lines + 1`.
    bytes += "end";
    const QString good = tools.write(QStringLiteral("long.txt"), bytes);
    const QString answer = tools.call(QStringLiteral("read_file"), {{"path", good}});
    EXPECT_TRUE(
        answer.startsWith(QStringLiteral("File: %1 (%2 lines total, showing first 500)\n   1 | line 1\n")
                              .arg(good)
                              .arg(lines + 1)))
        << answer.left(200).toStdString();

    QByteArray broken = bytes;
    // Counted from the end, this is byte 1048581. Taking off the 3 bytes of "end" and 1046 whole
    // lines of 1002 bytes leaves byte 486 from the end of a filler line, which is an 'x'. 0xE9
    // opens a three-byte character and the next 'x' cannot continue it, so the text is broken
    // there, far behind the lines that would be shown.
    broken[broken.size() - 1024 * 1024 - 5] = '\xE9';
    const QString bad = tools.write(QStringLiteral("broken.txt"), broken);
    EXPECT_EQ(tools.call(QStringLiteral("read_file"), {{"path", bad}}),
              QStringLiteral("Error reading file '%1': the file is not valid UTF-8 text").arg(bad));
}

TEST(ReadFile, RangeHeaderShowsTheValuesAsGiven) {
    const ToolHarness tools;
    const QString file = tools.write(QStringLiteral("twelve.txt"), numberedLines(12));
    // `header` is the text inside the parentheses of the first answer line, and `lines` are the
    // numbered lines expected below it. An empty `lines` means the answer ends right after the
    // header's line feed, except for the "12 lines" cases, which the loop handles apart.
    struct Case {
        QJsonObject range;
        QString header;
        QStringList lines;
    };
    // A missing end stands for the last line, so a start of 13 prints "13-12". An end before the
    // start shows nothing and, because reading stopped early, reports only "more than" that end; a
    // negative end counts as 0 there, hence "2--1 of more than 0".
    const Case cases[] = {
        {{{"start_line", 10}},
         QStringLiteral("lines 10-12 of 12"),
         {"  10 | line 10", "  11 | line 11", "  12 | line 12"}},
        {{{"start_line", 0}, {"end_line", 1}}, QStringLiteral("lines 0-1 of more than 1"), {"   1 | line 1"}},
        {{{"start_line", -5}, {"end_line", 2}},
         QStringLiteral("lines -5-2 of more than 2"),
         {"   1 | line 1", "   2 | line 2"}},
        {{{"start_line", 12}, {"end_line", 99}}, QStringLiteral("lines 12-99 of 12"), {"  12 | line 12"}},
        {{{"start_line", 13}}, QStringLiteral("lines 13-12 of 12"), {}},
        {{{"start_line", 8}, {"end_line", 3}}, QStringLiteral("lines 8-3 of more than 3"), {}},
        {{{"start_line", 2}, {"end_line", -1}}, QStringLiteral("lines 2--1 of more than 0"), {}},
        // A range read stops at its last line: the total is known only when that
        // is the file's last line.
        {{{"start_line", 11}, {"end_line", 11}},
         QStringLiteral("lines 11-11 of more than 11"),
         {"  11 | line 11"}},
        {{{"start_line", 11}, {"end_line", 12}},
         QStringLiteral("lines 11-12 of 12"),
         {"  11 | line 11", "  12 | line 12"}},
        // The end alone, or a start sent as text, is ignored.
        {{{"end_line", 2}}, QStringLiteral("12 lines"), {}},
        {{{"start_line", "10"}}, QStringLiteral("12 lines"), {}},
    };
    for (const Case& c : cases) {
        // The case is const, so the path goes into a copy of its arguments.
        QJsonObject arguments = c.range;
        arguments.insert(QStringLiteral("path"), file);
        SCOPED_TRACE(c.header.toStdString());
        const QString result = tools.call(QStringLiteral("read_file"), arguments);
        const QString header = QStringLiteral("File: %1 (%2)\n").arg(file, c.header);
        // This header marks the cases whose range is ignored and whose whole file is shown. Its
        // first and last lines are enough to tell that from a range.
        if (c.header == u"12 lines") {
            EXPECT_TRUE(result.startsWith(header) && result.endsWith(QStringLiteral("  12 | line 12")));
        } else {
            EXPECT_EQ(result, header + c.lines.join(u'\n'));
        }
    }
    // After a final line feed only the empty last line follows: the total is
    // known, also when the range ends on the feed at a piece's end.
    const QString fed = tools.write(QStringLiteral("fed.txt"), "one\ntwo\n");
    EXPECT_EQ(tools.call(QStringLiteral("read_file"), {{"path", fed}, {"start_line", 2}, {"end_line", 2}}),
              QStringLiteral("File: %1 (lines 2-2 of 3)\n   2 | two").arg(fed));
    // 262143 letters and the feed fill exactly 256 KiB, so the feed is the last byte of the first
    // piece and nothing comes after it. The reader has to find the end of the file before it can
    // say "of 2". Only the header is compared because the line itself is that long.
    const QString piece = tools.write(QStringLiteral("piece.txt"), QByteArray(256 * 1024 - 1, 'x') + '\n');
    EXPECT_TRUE(tools.call(QStringLiteral("read_file"), {{"path", piece}, {"start_line", 1}, {"end_line", 1}})
                    .startsWith(QStringLiteral("File: %1 (lines 1-1 of 2)\n").arg(piece)));
}

// The reader goes through a file in pieces of a fixed size: a window is the same
// slice of lines wherever the pieces cut the file, a character cut by a piece
// stays whole, and bytes that are not UTF-8 fail it anywhere up to the window's
// end; past it the file is not read.
TEST(ReadFile, AnyRangeIsTheSliceOfTheWholeTextWhereverThePiecesCutIt) {
    const ToolHarness tools;
    QByteArray bytes;
    QStringList lines;
    // 700 KiB lies between two and three pieces of 256 KiB, so a read of the whole text crosses
    // two piece ends. The filler length and letter change with `i`, so a line that is dropped,
    // doubled or joined to its neighbour shows up in the comparison.
    for (int i = 1; bytes.size() < 700 * 1024; ++i) {
        // Lines of one to a few hundred bytes, some with four-byte characters.
        const QByteArray line = "row " + QByteArray::number(i) + ' ' +
                                QByteArray(i % 300, char('a' + i % 26)) +
                                (i % 7 == 0 ? "\xF0\x9F\x98\x80 \xC3\xA9" : "");
        bytes += line + '\n';
        lines.append(QString::fromUtf8(line));
    }
    lines.append(QString()); // after the last line feed
    const QString path = tools.write(QStringLiteral("pieces.txt"), bytes);
    // Counts the empty line after the last feed, so `total` is the number the tool reports.
    const qsizetype total = lines.size();
    // The windows cover the start, the middle, everything, an end beyond the file, the empty last
    // line alone, and a start past the end, where only the header is expected. None ends at `total
    // - 1`: there the last feed has been read and the total is known, so the simple rule for `of`
    // below would not fit.
    const std::pair<qsizetype, qsizetype> windows[] = {
        {1, 3}, {900, 1400}, {1, total}, {total - 2, total + 5}, {total, total}, {total + 1, total + 3}};
    for (const auto& [start, end] : windows) {
        SCOPED_TRACE(testing::Message() << start << "-" << end);
        QStringList expected;
        for (qsizetype n = start; n <= std::min(end, total); ++n) {
            // Uses the tool's own formatting of a line, so this comparison is about which lines
            // are chosen and how they are decoded. The format itself is pinned by the literal
            // answers in the other tests.
            expected.append(TextFile::numberedLine(n, lines.at(n - 1)));
        }
        // An end at or past the last line makes the total known; an earlier one leaves the reader
        // knowing only that more follows.
        const QString of = end < total ? QStringLiteral("more than %1").arg(end) : QString::number(total);
        EXPECT_EQ(tools.call(QStringLiteral("read_file"),
                             {{"path", path}, {"start_line", start}, {"end_line", end}}),
                  QStringLiteral("File: %1 (lines %2-%3 of %4)\n").arg(path).arg(start).arg(end).arg(of) +
                      expected.join(u'\n'));
    }
    // A character split at the end of the first piece of 256 KiB reads whole.
    QByteArray split(256 * 1024 - 2, 'x');
    // After 262142 letters the first two bytes of the character are the last of the first piece,
    // and its other two bytes open the second.
    split += "\xF0\x9F\x98\x80\nlast";
    const QString cut = tools.write(QStringLiteral("cut.txt"), split);
    // QString counts UTF-16 units: the character takes two and the letters one each, so right(4)
    // is "xx" and the character.
    EXPECT_EQ(
        tools.call(QStringLiteral("read_file"), {{"path", cut}, {"start_line", 1}, {"end_line", 1}}).right(4),
        QStringLiteral("xx\U0001F600"));
    // `bytes` ends in a feed, so the broken text takes the place of the empty line numbered
    // `total`. A window that ends at `total` has to fail, while the window 1-2 below stops long
    // before it and succeeds.
    const QString bad = tools.write(QStringLiteral("bad.txt"), bytes + "caf\xE9\n");
    EXPECT_EQ(tools.call(QStringLiteral("read_file"),
                         {{"path", bad}, {"start_line", total - 1}, {"end_line", total}}),
              QStringLiteral("Error reading file '%1': the file is not valid UTF-8 text").arg(bad));
    EXPECT_TRUE(tools.call(QStringLiteral("read_file"), {{"path", bad}, {"start_line", 1}, {"end_line", 2}})
                    .startsWith(QStringLiteral("File: %1 (lines 1-2 of more than 2)\n").arg(bad)));
}

// A range of a file far beyond what is read whole: a gigabyte, most of it a hole
// that reads as zeros, numbered lines at both ends. Both ends answer without
// the memory growing with the file; the whole file is still refused.
TEST(ReadFile, ARangeOfAGigabyteFileReadsInBoundedMemory) {
    const ToolHarness tools;
    const QString path = tools.path(QStringLiteral("huge.log"));
    constexpr qint64 kSize = qint64(1) << 30;
    QByteArray head;
    for (int i = 1; i <= 20; ++i) {
        head += "head " + QByteArray::number(i) + '\n';
    }
    QByteArray tail;
    for (int i = 1; i <= 1000; ++i) {
        tail += "tail " + QByteArray::number(i) + '\n';
    }
    {
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(head);
        // Growing the file without writing leaves the hole. The seek is needed because resizing
        // does not move the write position, and it places the tail so that the file ends at
        // exactly `kSize`.
        ASSERT_TRUE(out.resize(kSize - tail.size()));
        ASSERT_TRUE(out.seek(kSize - tail.size()));
        out.write(tail);
    }
    // 20 lines, the hole joined to the first tail line, 999 more and the empty last.
    const int total = 20 + 1000 + 1;
    // The peak is reset before the resident size is taken, and both before the first read.
    // Otherwise the memory high point of an earlier test in the same process would count as
    // growth.
    ASSERT_TRUE(test::resetPeakMemory());
    const qint64 idle = test::statusKiB("VmRSS");

    EXPECT_EQ(
        tools.call(QStringLiteral("read_file"), {{"path", path}, {"start_line", 1}, {"end_line", 10}}),
        QStringLiteral("File: %1 (lines 1-10 of more than 10)\n").arg(path) +
            QStringLiteral("   1 | head 1\n   2 | head 2\n   3 | head 3\n   4 | head 4\n   5 | head 5\n"
                           "   6 | head 6\n   7 | head 7\n   8 | head 8\n   9 | head 9\n  10 | head 10"));
    EXPECT_EQ(
        tools.call(QStringLiteral("read_file"),
                   {{"path", path}, {"start_line", total - 3}, {"end_line", total + 10}}),
        QStringLiteral("File: %1 (lines %2-%3 of %4)\n").arg(path).arg(total - 3).arg(total + 10).arg(total) +
            QStringLiteral("1018 | tail 998\n1019 | tail 999\n1020 | tail 1000\n1021 | "));
    // VmHWM is the highest resident size and `idle` the size before the reads, both in KiB. The
    // bound of 32 MiB is one thirty-second of the file, so holding the file or its long line in
    // memory would exceed it.
    const qint64 growth = test::statusKiB("VmHWM") - idle;
    EXPECT_LT(growth, 32 * 1024) << "peak growth in KiB";

    // Asking without a range comes after the measurement, so it has no part in the growth.
    EXPECT_EQ(tools.call(QStringLiteral("read_file"), {{"path", path}}),
              QStringLiteral("Error reading file '%1': the file is larger than 32 MB").arg(path));
}

TEST(ReadFile, FailuresNameTheResolvedPath) {
    const ToolHarness tools;
    // The file ends right after a byte that announces two more, so the text is already invalid by
    // being cut off.
    tools.write(QStringLiteral("latin1.txt"), "caf\xE9");
    ASSERT_EQ(::mkfifo(QFile::encodeName(tools.path(QStringLiteral("pipe"))).constData(), 0600), 0);
    const std::pair<const char*, const char*> cases[] = {
        {"missing.txt", "No such file or directory"},
        {".", "Is a directory"},
        {"latin1.txt", "the file is not valid UTF-8 text"},
        // Opening a pipe for reading would wait for a writer forever.
        {"pipe", "not a regular file"},
    };
    for (const auto& [path, description] : cases) {
        // The resolved path is the root and the given path joined as they are: for "." the message
        // says the root followed by "/.", not the bare root.
        EXPECT_EQ(tools.call(QStringLiteral("read_file"), {{"path", path}}),
                  QStringLiteral("Error reading file '%1': %2").arg(tools.root() + u'/' + path, description));
    }
    // A path of the wrong JSON type is answered like one that is absent.
    EXPECT_EQ(tools.call(QStringLiteral("read_file"), {{"path", 7}}), QStringLiteral("Error: missing path"));
}

TEST(ReadFile, ExpandsTheHomeFolder) {
    const ToolHarness tools;
    // This file lies in the home folder rather than under the harness's root, so the test removes
    // it itself at the end.
    const QString file = Paths::home() + QStringLiteral("/read-file-home.txt");
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("hi");
    out.close();
    EXPECT_EQ(tools.call(QStringLiteral("read_file"), {{"path", "~/read-file-home.txt"}}),
              QStringLiteral("File: %1 (1 lines)\n   1 | hi").arg(file));
    QFile::remove(file);
}

// Three paths and nine more make 12. Ten are answered and a closing note follows, hence 11 blocks.
// A file that cannot be read gets its error in its own block and the later ones are still read.
// Each file is cut at 200 lines here, not at 500 as in read_file.
TEST(BatchReadFiles, ReadsTenFilesAtMostEachInItsOwnBlock) {
    const ToolHarness tools;
    const QString small = tools.write(QStringLiteral("small.txt"), "x");
    const QString big = tools.write(QStringLiteral("big.txt"), numberedLines(201));
    QJsonArray paths{"small.txt", "missing.txt", big};
    for (int i = 0; i < 9; ++i) {
        paths.append(QStringLiteral("small.txt"));
    }
    // Blocks are separated by an empty line. The split works because none of the files used here
    // contains one.
    const QStringList blocks =
        tools.call(QStringLiteral("batch_read_files"), {{"paths", paths}}).split(QStringLiteral("\n\n"));
    ASSERT_EQ(blocks.size(), 11);
    EXPECT_EQ(blocks.at(0), QStringLiteral("=== %1 (1 lines) ===\n   1 | x").arg(small));
    EXPECT_EQ(blocks.at(1),
              QStringLiteral("=== %1 === Error: No such file or directory").arg(tools.path("missing.txt")));
    EXPECT_TRUE(
        blocks.at(2).startsWith(QStringLiteral("=== %1 (201 lines, showing first 200) ===\n").arg(big)));
    EXPECT_TRUE(blocks.at(2).endsWith(QStringLiteral(" 200 | line 200")));
    EXPECT_EQ(blocks.at(10), QStringLiteral("[Truncated: only first 10 of 12 files shown]"));

    // An empty array is a valid request with an empty answer, but a single entry that is not a
    // string refuses the whole call.
    EXPECT_EQ(tools.call(QStringLiteral("batch_read_files"), {{"paths", QJsonArray()}}), QString());
    EXPECT_EQ(tools.call(QStringLiteral("batch_read_files"), {{"paths", QJsonArray{"a", 1}}}),
              QStringLiteral("Error: missing paths array"));
}

TEST(CreateAndWriteFile, CreateWithFoldersAndRefuseWhatExists) {
    const ToolHarness tools;
    const QString file = tools.path(QStringLiteral("a/b/new.txt"));
    // Characters are counted as a reader sees them: "one" and the feed are 4, and the thumb with
    // its skin tone is 1, although it takes two code points, four UTF-16 units and eight bytes.
    EXPECT_EQ(tools.call(QStringLiteral("create_file"),
                         {{"path", "a/b/new.txt"}, {"content", "one\n\U0001F44D\U0001F3FD"}}),
              QStringLiteral("Created %1 (2 lines, 5 chars)").arg(file));
    EXPECT_EQ(tools.read(QStringLiteral("a/b/new.txt")), QByteArray("one\n\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"));

    // The link points to nothing, so a check that follows links would report the name as free. The
    // name is taken all the same, and create_file has to refuse it like a file or a folder.
    ASSERT_EQ(::symlink("nowhere", QFile::encodeName(tools.path(QStringLiteral("dangling"))).constData()), 0);
    for (const char* taken : {"a/b/new.txt", "a", "dangling"}) {
        EXPECT_EQ(
            tools.call(QStringLiteral("create_file"), {{"path", taken}, {"content", "x"}}),
            QStringLiteral(
                "Error: file already exists at '%1'. Use write_file to overwrite or edit_file to modify.")
                .arg(tools.path(QString::fromUtf8(taken))));
    }
    // Read again after the refusals, to show that the first content survived the attempt to create
    // over it.
    EXPECT_EQ(tools.read(QStringLiteral("a/b/new.txt")), QByteArray("one\n\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"));

    // Empty content is allowed and makes a file of one empty line; leaving the content out is the
    // error below.
    EXPECT_EQ(tools.call(QStringLiteral("create_file"), {{"path", "empty"}, {"content", ""}}),
              QStringLiteral("Created %1 (1 lines, 0 chars)").arg(tools.path(QStringLiteral("empty"))));
    EXPECT_EQ(tools.call(QStringLiteral("create_file"), {{"path", "x"}}),
              QStringLiteral("Error: missing path or content"));
}

TEST(CreateAndWriteFile, WriteReplacesAndCreatesFolders) {
    const ToolHarness tools;
    tools.write(QStringLiteral("old.txt"), "old");
    EXPECT_EQ(tools.call(QStringLiteral("write_file"), {{"path", "old.txt"}, {"content", "new\n"}}),
              QStringLiteral("Written %1 (2 lines, 4 chars)").arg(tools.path(QStringLiteral("old.txt"))));
    EXPECT_EQ(tools.read(QStringLiteral("old.txt")), QByteArray("new\n"));
    EXPECT_EQ(
        tools.call(QStringLiteral("write_file"), {{"path", "deep/er/x.txt"}, {"content", "x"}}),
        QStringLiteral("Written %1 (1 lines, 1 chars)").arg(tools.path(QStringLiteral("deep/er/x.txt"))));

    // A file where a folder would have to be.
    const QString failed =
        tools.call(QStringLiteral("write_file"), {{"path", "old.txt/inner"}, {"content", "x"}});
    // Only the start of the message is fixed, since the rest depends on the reason for the
    // failure. "old.txt" stands where a folder would be needed and must not be replaced by one.
    EXPECT_TRUE(failed.startsWith(QStringLiteral("Error writing file: "))) << failed.toStdString();
    EXPECT_EQ(tools.read(QStringLiteral("old.txt")), QByteArray("new\n"));
}

// The first edit finds three single letters "a" and leaves three feeds, so four lines. The second
// swaps one line for two, giving five, and its answer uses the singular "replacement".
TEST(EditFile, ReplacesEveryOccurrenceAndKeepsTheFileMode) {
    const ToolHarness tools;
    const QString file = tools.write(QStringLiteral("run.sh"), "echo a\necho a\necho b a\n");
    ::chmod(QFile::encodeName(file).constData(), 0755);
    EXPECT_EQ(tools.call(QStringLiteral("edit_file"),
                         {{"path", "run.sh"}, {"old_content", "a"}, {"new_content", "zz"}}),
              QStringLiteral("Edited %1 (3 replacements, 4 lines total)").arg(file));
    EXPECT_EQ(tools.read(QStringLiteral("run.sh")), QByteArray("echo zz\necho zz\necho b zz\n"));
    EXPECT_EQ(tools.call(QStringLiteral("edit_file"),
                         {{"path", "run.sh"}, {"old_content", "echo b zz\n"}, {"new_content", "x\ny\n"}}),
              QStringLiteral("Edited %1 (1 replacement, 5 lines total)").arg(file));
    // Looked at after two edits, so an edit that puts a new file in place of the old one has to
    // carry the execute permission over.
    EXPECT_EQ(QFileInfo(file).permissions() & QFile::ExeOwner, QFile::ExeOwner);

    // Through a link the target changes and the link stays.
    ASSERT_EQ(::symlink("run.sh", QFile::encodeName(tools.path(QStringLiteral("alias.sh"))).constData()), 0);
    // Empty new content is valid and deletes the match. The answer is not looked at here; the link
    // and the target's bytes below tell the result.
    tools.call(QStringLiteral("edit_file"),
               {{"path", "alias.sh"}, {"old_content", "x\n"}, {"new_content", ""}});
    EXPECT_TRUE(QFileInfo(tools.path(QStringLiteral("alias.sh"))).isSymLink());
    EXPECT_EQ(tools.read(QStringLiteral("run.sh")), QByteArray("echo zz\necho zz\ny\n"));
}

TEST(EditFile, NearMissNamesAtMostThreeLinesAndChangesNothing) {
    const ToolHarness tools;
    const QByteArray text = "fn main() {\n    let x = 1;\n}\n\tlet x = 1;\nlet x = 1;\n  let x = 1;\n";
    const QString file = tools.write(QStringLiteral("main.rs"), text);
    struct Case {
        const char* old;
        QString answer;
    };
    const QString notFound =
        QStringLiteral(
            "Error: old_content not found in %1. Use read_file to verify the current content first.")
            .arg(file);
    const Case cases[] = {
        {"  let x = 1;\n  let y = 2;",
         QStringLiteral(
             "Error: exact old_content not found, but similar content exists at line 2, line 4, line 5. "
             "Check whitespace/indentation and try again with the exact content.")},
        {"\u3000fn main() {  \nnothing",
         QStringLiteral("Error: exact old_content not found, but similar content "
                        "exists at line 1. Check whitespace/indentation and try "
                        "again with the exact content.")},
        {"Fn Main", notFound},
        {"", notFound},
        {" \t\nlet", notFound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.old);
        EXPECT_EQ(tools.call(QStringLiteral("edit_file"),
                             {{"path", file}, {"old_content", c.old}, {"new_content", "y"}}),
                  c.answer);
    }
    EXPECT_EQ(tools.read(QStringLiteral("main.rs")), text);
    // new_content is missing here, which is refused; an empty one would be a deletion.
    EXPECT_EQ(tools.call(QStringLiteral("edit_file"), {{"path", "main.rs"}, {"old_content", "x"}}),
              QStringLiteral("Error: missing path, old_content, or new_content"));
    EXPECT_TRUE(
        tools
            .call(QStringLiteral("edit_file"), {{"path", "nope"}, {"old_content", "x"}, {"new_content", "y"}})
            .startsWith(QStringLiteral("Error editing file: ")));
}

TEST(EditFile, FailedWriteIsReportedAndLeavesTheFileAsItWas) {
    const ToolHarness tools;
    const QByteArray text(1000, 'a');
    tools.write(QStringLiteral("big.txt"), text);
    QString answer;
    {
        // The edit would turn 1000 bytes into 2000, past the limit of 1500. The inner block ends
        // the limit right after the call, so that it does not reach the checks that follow, and
        // `answer` is declared outside for that reason.
        const FileSizeLimit limit(1500);
        answer = tools.call(QStringLiteral("edit_file"),
                            {{"path", "big.txt"}, {"old_content", "a"}, {"new_content", "bb"}});
    }
    EXPECT_EQ(answer, QStringLiteral("Error editing file: File too large"));
    EXPECT_EQ(tools.read(QStringLiteral("big.txt")), text);
    // Hidden files are listed as well, so a half-written temporary file left beside the target
    // would be seen.
    EXPECT_EQ(QDir(tools.root()).entryList(QDir::Files | QDir::Hidden), QStringList{"big.txt"});
}

// Nothing is put between the old text and the new: "a" and "x" become "ax", without a line feed. A
// missing file is created together with its folders.
TEST(AppendFile, AppendsExactlyAndNeverRewritesWhatItCannotRead) {
    const ToolHarness tools;
    tools.write(QStringLiteral("a.txt"), "a");
    EXPECT_EQ(tools.call(QStringLiteral("append_file"), {{"path", "a.txt"}, {"content", "x"}}),
              QStringLiteral("Appended 1 characters to %1").arg(tools.path(QStringLiteral("a.txt"))));
    EXPECT_EQ(tools.read(QStringLiteral("a.txt")), QByteArray("ax"));

    // The answer counts characters, not bytes: the accented letter and the feed are 2, while the
    // file holds 3 bytes.
    EXPECT_EQ(
        tools.call(QStringLiteral("append_file"), {{"path", "new/dir/log.txt"}, {"content", "\u00E9\n"}}),
        QStringLiteral("Appended 2 characters to %1").arg(tools.path(QStringLiteral("new/dir/log.txt"))));
    EXPECT_EQ(tools.read(QStringLiteral("new/dir/log.txt")), QByteArray("\xC3\xA9\n"));

    // The length is given because the data ends in a zero byte; taken as a C string it would stop
    // there and lose it. The first byte, 0x89, cannot begin a UTF-8 character, so the append is
    // refused and the bytes stay as they were.
    const QByteArray image("\x89PNG\r\n\x1A\n\xFF\x00", 10);
    tools.write(QStringLiteral("image.png"), image);
    EXPECT_EQ(tools.call(QStringLiteral("append_file"), {{"path", "image.png"}, {"content", "x"}}),
              QStringLiteral("Error appending: the file is not valid UTF-8 text"));
    EXPECT_EQ(tools.read(QStringLiteral("image.png")), image);
}

TEST(BackupFile, CopiesBesideTheSourceAndReplacesAnEarlierBackup) {
    const ToolHarness tools;
    tools.write(QStringLiteral("a.swift"), "one");
    EXPECT_EQ(tools.call(QStringLiteral("backup_file"), {{"path", "a.swift"}}),
              QStringLiteral("Backed up to %1").arg(tools.path(QStringLiteral("a.swift.bak"))));
    EXPECT_EQ(tools.call(QStringLiteral("backup_file"), {{"path", "a.swift"}, {"suffix", ".orig"}}),
              QStringLiteral("Backed up to %1").arg(tools.path(QStringLiteral("a.swift.orig"))));
    // The source changes between the two ".orig" backups, so their content tells them apart:
    // ".orig" now holds "two", while ".bak", not made again, still holds "one".
    tools.write(QStringLiteral("a.swift"), "two");
    tools.call(QStringLiteral("backup_file"), {{"path", "a.swift"}, {"suffix", ".orig"}});
    EXPECT_EQ(tools.read(QStringLiteral("a.swift.bak")), QByteArray("one"));
    EXPECT_EQ(tools.read(QStringLiteral("a.swift.orig")), QByteArray("two"));

    // A folder with everything in it, links kept as links; again over the first copy.
    tools.write(QStringLiteral("src/x/deep.txt"), "deep");
    ASSERT_EQ(::symlink("x/deep.txt", QFile::encodeName(tools.path(QStringLiteral("src/link"))).constData()),
              0);
    // The second run meets a finished copy at the target and has to put the new one in its place,
    // with the same answer.
    for (int run = 0; run < 2; ++run) {
        EXPECT_EQ(tools.call(QStringLiteral("backup_file"), {{"path", "src"}}),
                  QStringLiteral("Backed up to %1").arg(tools.path(QStringLiteral("src.bak"))));
    }
    EXPECT_EQ(tools.read(QStringLiteral("src.bak/x/deep.txt")), QByteArray("deep"));
    // The link's text is relative, so once copied unchanged it leads to the file inside the copy.
    // A link rewritten to an absolute path would still lead into the source.
    EXPECT_EQ(QFileInfo(tools.path(QStringLiteral("src.bak/link"))).symLinkTarget(),
              tools.path(QStringLiteral("src.bak/x/deep.txt")));
    // The full listing, hidden entries included, shows that replacing the backups left no working
    // files behind.
    EXPECT_EQ(QDir(tools.root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              (QStringList{"a.swift", "a.swift.bak", "a.swift.orig", "src", "src.bak"}));
}

// Making a backup replaces whatever stands at its target, so a suffix that leads back to the
// source would destroy it. With "/.." the target is the folder that holds "src", and with "/inner"
// the copy would be written into the folder being copied. Each such case is refused with its own
// message before anything changes.
TEST(BackupFile, NeverRemovesTheSourceOrWhatHoldsIt) {
    const ToolHarness tools;
    tools.write(QStringLiteral("src/main.c"), "int main;");
    const std::pair<QJsonObject, QString> refused[] = {
        {{{"path", "src"}, {"suffix", ""}},
         QStringLiteral("Error: the suffix is empty, so the backup would be '%1' itself")
             .arg(tools.path(QStringLiteral("src")))},
        {{{"path", "src"}, {"suffix", "/.."}},
         QStringLiteral("Error: the backup '%1/..' would replace the source or a folder that holds it")
             .arg(tools.path(QStringLiteral("src")))},
        {{{"path", "src"}, {"suffix", "/inner"}},
         QStringLiteral("Error: the backup '%1/inner' would lie inside the folder it copies")
             .arg(tools.path(QStringLiteral("src")))},
        {{{"path", "gone.txt"}},
         QStringLiteral("Error: nothing to back up at '%1'").arg(tools.path(QStringLiteral("gone.txt")))},
    };
    for (const auto& [arguments, answer] : refused) {
        EXPECT_EQ(tools.call(QStringLiteral("backup_file"), arguments), answer);
    }
    EXPECT_EQ(tools.read(QStringLiteral("src/main.c")), QByteArray("int main;"));
    EXPECT_EQ(QDir(tools.root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{"src"});
}

TEST(BackupFile, FailedCopyKeepsTheEarlierBackup) {
    const ToolHarness tools;
    tools.write(QStringLiteral("data.txt"), "v1");
    tools.call(QStringLiteral("backup_file"), {{"path", "data.txt"}});
    // Written before the limit applies, since these 4000 bytes would not fit under it either. The
    // copy then fails at 2000 bytes, while a backup of 2 bytes is already in place.
    tools.write(QStringLiteral("data.txt"), QByteArray(4000, 'b'));
    QString answer;
    {
        const FileSizeLimit limit(2000);
        answer = tools.call(QStringLiteral("backup_file"), {{"path", "data.txt"}});
    }
    EXPECT_TRUE(answer.startsWith(QStringLiteral("Error: "))) << answer.toStdString();
    // The old backup must still be whole after the failure, so it cannot be removed or overwritten
    // before the new copy is complete. The listing after it shows that no partial copy remains.
    EXPECT_EQ(tools.read(QStringLiteral("data.txt.bak")), QByteArray("v1"));
    EXPECT_EQ(QDir(tools.root()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{"data.txt", "data.txt.bak"}));
}

} // namespace
} // namespace tolva
