// The console buffer in virtual time, the diagnostic filter, and the parser it
// feeds, with real compiler output read in random pieces.

#include "devservices/build_error_parser.h"
#include "devservices/console_buffer.h"
#include "support/event_wait.h"
#include "support/fixtures.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <random>

namespace tolva {
namespace {

using namespace std::chrono_literals;

// Feeds text and bytes in chunks to the line splitter, the console and the byte reader, and
// compares the lines, ids and collected diagnostics that come out. Bytes go through
// ConsoleStreamReader, which decodes them, into BuildConsole, which holds lines back for a batch;
// the diagnostics it collects are what the parser reads. Time is a ManualClock, so a waiting line
// shows up after an advance, a full batch, flushPending or finishStreams, without sleeping. One
// test starts g++ and clang++ and needs both installed.
QStringList texts(const QList<ConsoleLine>& lines) {
    QStringList result;
    for (const ConsoleLine& line : lines) {
        result.append(line.text);
    }
    return result;
}

TEST(ChunkLineBuffer, SplitsOnlyAtLineFeedsAndKeepsTheRestPending) {
    struct Case {
        const char* name;
        QStringList chunks;
        QStringList lines;
        QString partial;
    };
    // The partial is whatever follows the last line feed: "abc" and then "def\nghi" give the line
    // "abcdef" and leave "ghi". A carriage return is ordinary text here, so CRLF output keeps its
    // "\r" at the end of the line.
    const Case cases[] = {
        {"no line feed", {"abc"}, {}, "abc"},
        {"a line across chunks", {"abc", "def\nghi"}, {"abcdef"}, "ghi"},
        {"empty lines dropped", {"a\n\n\nb\n"}, {"a", "b"}, ""},
        {"carriage return kept", {"x\r\n"}, {"x\r"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChunkLineBuffer buffer;
        QStringList lines;
        for (const QString& chunk : c.chunks) {
            lines += buffer.consume(chunk);
        }
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(buffer.partial(), c.partial);
    }
}

TEST(BuildConsole, PublishesInBatchesInVirtualTime) {
    ManualClock clock;
    BuildConsole console(clock);
    int published = 0;
    QObject::connect(&console, &BuildConsole::linesChanged, [&] { ++published; });

    // 49 lines are one short of a full batch, so time alone can publish them: nothing at 99 ms,
    // then all 49 at 100 ms with a single signal.
    for (int i = 0; i < 49; ++i) {
        console.consumeChunk(QStringLiteral("line %1\n").arg(i), false);
    }
    EXPECT_TRUE(console.lines().isEmpty());
    clock.advance(99ms);
    EXPECT_TRUE(console.lines().isEmpty());
    clock.advance(1ms);
    EXPECT_EQ(console.lines().size(), 49);
    EXPECT_EQ(published, 1);

    // The fiftieth waiting line publishes at once; the scheduled flush finds nothing.
    for (int i = 0; i < 49; ++i) {
        console.consumeChunk(QStringLiteral("more %1\n").arg(i), false);
    }
    EXPECT_EQ(console.lines().size(), 49);
    console.consumeChunk(u"fiftieth\n", false);
    EXPECT_EQ(console.lines().size(), 99);
    EXPECT_EQ(published, 2);
    // The time limit of the 49 lines passes here with nothing left to publish, and an empty flush
    // must not emit linesChanged.
    clock.advance(100ms);
    EXPECT_EQ(published, 2);
}

TEST(BuildConsole, StreamsNeverJoinAndPartialsEndAsLinesOfTheirStream) {
    ManualClock clock;
    BuildConsole console(clock);
    console.consumeChunk(u"out-", false);
    console.consumeChunk(u"err-", true);
    console.consumeChunk(u"half\n", false);
    console.consumeChunk(u"tail", true);
    console.consumeChunk(u"last", false);
    // Both partials become lines, standard output first: "last" gets id 1 and "err-tail" id 2,
    // although "tail" arrived earlier. The clock stands still in this test, so finishStreams has
    // to publish without waiting for the batch time.
    console.finishStreams();
    EXPECT_EQ(console.lines(),
              (QList<ConsoleLine>{{0, "out-half", false}, {1, "last", false}, {2, "err-tail", true}}));
}

TEST(BuildConsole, KeepsTheNewestLinesAndNumbersOnAcrossBuilds) {
    ManualClock clock;
    BuildConsole console(clock);
    QString block;
    for (int i = 0; i < 10000; ++i) {
        block += QStringLiteral("l%1\n").arg(i);
    }
    // One chunk far above the batch size is published at once, so no advance is needed before the
    // size check.
    console.consumeChunk(block, false);
    ASSERT_EQ(console.lines().size(), 10000);
    // Three lines more than the limit of 10000 push out l0, l1 and l2. The ids are not renumbered:
    // the first kept line has id 3 and the last 10000 + 2 = 10002.
    console.consumeChunk(u"a\nb\nc\n", false);
    clock.advance(100ms);
    ASSERT_EQ(console.lines().size(), 10000);
    EXPECT_EQ(console.lines().first().text, QStringLiteral("l3"));
    EXPECT_EQ(console.lines().first().id, 3);
    EXPECT_EQ(console.lines().last().id, 10002);

    console.clear();
    EXPECT_TRUE(console.lines().isEmpty());
    // Clearing empties the list but not the counter, so an id is not handed out twice across
    // builds. A message also skips the batch and can be read at once.
    console.addMessage(QStringLiteral("$ swift build"), false);
    EXPECT_EQ(console.lines().first().id, 10003);
}

TEST(BuildConsole, GathersTheLinesThatLookLikeDiagnostics) {
    ManualClock clock;
    BuildConsole console(clock);
    console.consumeChunk(u"/p/Main.swift:3:7: error: no x\n"
                         u"error: no position\n"
                         u"    fix-it: insert ';'\n"
                         u"a.c:1:2: warning: w\n"
                         u"Compiling a.c\n"
                         u"a.c:1:2: note: n\n",
                         true);
    // "error: no position" is left out because no line and column stand before its marker, while
    // the fix-it line is kept with its indentation. The candidates are there although the clock
    // has not moved, so they do not wait for the lines to be published.
    EXPECT_EQ(console.issueCandidates(), QStringLiteral("/p/Main.swift:3:7: error: no x\n    fix-it: insert "
                                                        "';'\na.c:1:2: warning: w\na.c:1:2: note: n\n"));
}

TEST(BuildConsole, RealCompilerOutputInRandomPiecesFillsTheCandidatesWithItsDiagnostics) {
    const QString fixture = test::fixturePath(QStringLiteral("devservices/build_broken"));
    // An independent rule for what counts as a diagnostic. It needs a path without spaces, a line
    // and a column, so the source excerpts and summary lines that compilers print are not expected
    // among the candidates.
    static const QRegularExpression diagnostic(QStringLiteral("^\\S+:\\d+:\\d+: (error|warning|note): "));
    for (const char* compiler : {"g++", "clang++"}) {
        SCOPED_TRACE(compiler);
        QProcess process;
        process.setWorkingDirectory(fixture);
        process.start(QString::fromLatin1(compiler), {QStringLiteral("-fsyntax-only"),
                                                      QStringLiteral("-Wall"), QStringLiteral("broken.cpp")});
        ASSERT_TRUE(process.waitForFinished(test::hangBoundMs()));
        const QByteArray output = process.readAllStandardError();
        ASSERT_FALSE(output.isEmpty());

        QString expected;
        for (const QString& line : QString::fromUtf8(output).split(u'\n')) {
            if (diagnostic.match(line).hasMatch()) {
                expected += line + u'\n';
            }
        }
        // The fixed seed makes a failing round repeatable. The generator lives outside the loop,
        // so the 20 rounds go on drawing from one sequence instead of repeating the same cuts.
        std::mt19937 random(7);
        for (int round = 0; round < 20; ++round) {
            ManualClock clock;
            BuildConsole console(clock);
            ConsoleStreamReader reader(console, true);
            for (qsizetype at = 0; at < output.size();) {
                // Pieces of 1 to 40 bytes cut through lines, markers and multi-byte characters.
                // The last size may reach past the end; mid() then returns what is left and the
                // loop stops.
                const qsizetype size = std::uniform_int_distribution<qsizetype>(1, 40)(random);
                reader.read(output.mid(at, size));
                at += size;
            }
            // The reader ends before the console does, so that whatever it still passes on can
            // join the partial line before finishStreams closes it.
            reader.finish();
            console.finishStreams();
            ASSERT_EQ(console.issueCandidates(), expected) << "round " << round;
        }
        const QList<BuildError> issues = BuildErrorParserEngine::parse(expected);
        EXPECT_EQ(
            std::count_if(issues.begin(), issues.end(),
                          [](const BuildError& e) { return e.severity == BuildError::Severity::error; }),
            2);
        // g++ spells the name with escapes outside a UTF-8 locale.
        EXPECT_TRUE(std::any_of(issues.begin(), issues.end(), [](const BuildError& e) {
            return e.message.contains(QStringLiteral("undefined_gr"));
        }));
    }
}

TEST(ConsoleStreamReader, ABadByteReadsAsReplacementAndTheChunkStays) {
    ManualClock clock;
    BuildConsole console(clock);
    ConsoleStreamReader reader(console, false);
    // 0xFF can't occur in UTF-8 and becomes U+FFFD without costing the text around it. 0xC3 at the
    // end of the chunk is the first half of "ï" and has to wait for the 0xAF that opens the next
    // one.
    reader.read("ok \xff still\nna\xc3");
    reader.read("\xafve\n");
    console.flushPending();
    EXPECT_EQ(texts(console.lines()),
              (QStringList{QStringLiteral("ok \uFFFD still"), QStringLiteral("na\u00EFve")}));
}

TEST(BuildErrorParser, ReadsTheOneLineFormAndItsSuggestion) {
    const QList<BuildError> issues =
        BuildErrorParserEngine::parse(QStringLiteral("/p/App/Main:12:5: error: cannot find x in scope\n"
                                                     "  fix-it: insert ;\n"
                                                     "a/Main:3:7: warning: x: error: y\n"
                                                     "x:y/Main:+1:-2: note: n\n"
                                                     "/p/Main:12: error: no column\n"
                                                     "xcodebuild: error: x\n"
                                                     "/p/Main:1:2: error:\n"
                                                     "/p/Main:007:1: error: crlf\r\n"));
    // Four of the eight lines give no record: the fix-it, the line without a column, the one
    // without a position and the one whose marker lacks its closing space.
    ASSERT_EQ(issues.size(), 4);
    EXPECT_EQ(issues[0].file, QStringLiteral("/p/App/Main"));
    EXPECT_EQ(issues[0].line, 12);
    EXPECT_EQ(issues[0].fixitSuggestion, QStringLiteral("fix-it: insert ;"));
    // shortPath keeps the last three parts of the path, which here drops just the leading slash.
    EXPECT_EQ(issues[0].shortPath(), QStringLiteral("p/App/Main"));
    EXPECT_EQ(issues[1].severity, BuildError::Severity::warning);
    EXPECT_EQ(issues[1].message, QStringLiteral("x: error: y"));
    // The note is the warning's suggestion and a record of its own.
    EXPECT_EQ(issues[1].fixitSuggestion, QStringLiteral("x:y/Main:+1:-2: note: n"));
    // Line and column are taken from the right, so the colon in "x:y" stays in the file name.
    // Signs are read as part of the numbers: "+1" is 1 and "-2" is -2.
    EXPECT_EQ(issues[2].file, QStringLiteral("x:y/Main"));
    EXPECT_EQ(issues[2].column, -2);
    EXPECT_EQ(issues[3].line, 7);
    EXPECT_EQ(issues[3].message, QStringLiteral("crlf\r"));
}

} // namespace
} // namespace tolva
