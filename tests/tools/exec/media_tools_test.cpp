/*
 * Runs the PDF, speech and QR executors on files in a temporary project and compares their answers
 * with exact text. The PDF and speech executors are coroutines that callIn waits for, while the QR
 * executor is called directly and returns its text at once. Independent programs check the
 * results: pdftotext reads the pages, sox measures the speech and zbarimg decodes the picture, so
 * these must be installed. The later speech tests put a FakeProgram in the place of espeak-ng and
 * compare the arguments it recorded; the first has no fake and needs real speech output.
 */
#include "support/event_wait.h"
#include "support/fake_program.h"
#include "support/qt_printers.h"
#include "tools/exec/media_tools.h"
#include "tools/exec/tool_harness.h"

#include <QCoreApplication>
#include <QFont>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using test::FakeProgram;
using test::TemporaryProject;

// The context is a local, which is enough because waitFor returns only once the task is done.
// Returning the task itself could leave it running on a destroyed context.
QString callIn(ToolExecutor& executor, const QJsonObject& arguments, const QString& workingDirectory) {
    ToolContext context;
    context.workingDirectory = workingDirectory;
    return QCoro::waitFor(executor.execute(arguments, context));
}

// Splitting at runs of white space lets two texts compare equal although their line breaks and
// padding differ, as well as the form feed that pdftotext puts after a page.
QStringList words(const QString& text) {
    return text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
}

// A PDF with one page per text; an empty text leaves its page blank.
void writePdf(const QString& path, const QStringList& pages) {
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A4));
    // Declared after the writer, so it is destroyed first; that ends the painting and completes
    // the PDF before the function returns and a test opens the file.
    QPainter painter(&writer);
    QFont font = painter.font();
    font.setPointSize(24);
    painter.setFont(font);
    for (qsizetype i = 0; i < pages.size(); ++i) {
        // A writer starts with its first page in place, so a new one is begun only between texts:
        // three texts make two calls and three pages.
        if (i > 0) {
            writer.newPage();
        }
        if (!pages[i].isEmpty()) {
            painter.drawText(QPointF(400, 1200), pages[i]);
        }
    }
}

// The members are built in the order of their declaration, before the constructor body runs: the
// project must come before the path made from it, and both must exist when the PDF is written.
class PdfExtract : public testing::Test {
protected:
    PdfExtract() {
        writePdf(pdf, {QStringLiteral("alpha first page"), QStringLiteral("bravo second page"),
                       QStringLiteral("charlie third page")});
    }

    // The block of page `number` in an answer, without its heading.
    static QString block(const QString& answer, int number) {
        const QString heading = QStringLiteral("--- Page %1 ---\n").arg(number);
        const qsizetype start = answer.indexOf(heading);
        // A missing page gives words that no test page holds, so a comparison fails and shows the
        // reason instead of an empty text.
        if (start < 0) {
            return QStringLiteral("<no block>");
        }
        const qsizetype from = start + heading.size();
        const qsizetype next = answer.indexOf(QStringLiteral("\n\n--- Page "), from);
        // The last block has no heading after it and runs to the end, less the two line feeds that
        // close an answer. With 100 characters and the text starting at 80, it takes 100 - 80 - 2
        // = 18.
        return answer.mid(from, next < 0 ? answer.size() - from - 2 : next - from);
    }

    TemporaryProject project;
    const QString pdf = project.path(QStringLiteral("three pages.pdf"));
    PdfExtractExecutor extract;
};

TEST_F(PdfExtract, EveryPageGivesABlockWithTheWordsPdftotextReadsThere) {
    const QString answer = callIn(extract, {{"path", "three pages.pdf"}}, project.root());
    ASSERT_TRUE(
        answer.startsWith(QStringLiteral("PDF: ") + pdf + QStringLiteral(" (3 pages)\n\n--- Page 1 ---\n")))
        << answer.toStdString();
    EXPECT_TRUE(answer.endsWith(QStringLiteral("\n\n")));
    // The answer is known to start with page 1, so its index is not negative. A missing page 2
    // would give -1 and fail here, and a missing page 3 fails the next line.
    EXPECT_LT(answer.indexOf(u"--- Page 1 ---"), answer.indexOf(u"--- Page 2 ---"));
    EXPECT_LT(answer.indexOf(u"--- Page 2 ---"), answer.indexOf(u"--- Page 3 ---"));
    for (int page = 1; page <= 3; ++page) {
        SCOPED_TRACE(page);
        // Giving the same number as first and last page makes pdftotext read that page alone, and
        // the final dash sends the text to standard output.
        const QString expected = test::programOutput(
            QStringLiteral("pdftotext"), {QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                                          QString::number(page), pdf, QStringLiteral("-")});
        // Two empty lists would compare equal, so the reference itself must hold words first.
        ASSERT_FALSE(words(expected).isEmpty());
        EXPECT_EQ(words(block(answer, page)), words(expected));
    }
}

TEST_F(PdfExtract, ThePageRangeIsKeptInsideTheDocument) {
    struct Row {
        const char* name;
        QJsonObject range;
        QList<int> pages;
        // When set, this is the whole answer and the list of pages is not looked at.
        const char* none;
    };
    // An end past the document is brought back to 3, but a start past it is kept, which is why the
    // answer for start 5 names pages 5-3. An end of 0 counts as given and leaves the empty range
    // 1-0.
    const Row rows[] = {
        {"page 2 alone", {{"start_page", 2}, {"end_page", 2}}, {2}, nullptr},
        {"an end past the last page", {{"end_page", 99}}, {1, 2, 3}, nullptr},
        {"start 0 reads from page 1", {{"start_page", 0}}, {1, 2, 3}, nullptr},
        {"a start as text counts as absent", {{"start_page", "3"}}, {1, 2, 3}, nullptr},
        {"a start after the last page", {{"start_page", 5}}, {}, "No text found in pages 5-3"},
        {"end 0", {{"end_page", 0}}, {}, "No text found in pages 1-0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QJsonObject arguments = row.range;
        arguments.insert(QStringLiteral("path"), pdf);
        const QString answer = callIn(extract, arguments, {});
        if (row.none) {
            EXPECT_EQ(answer, QString::fromUtf8(row.none));
            continue;
        }
        EXPECT_TRUE(answer.startsWith(QStringLiteral("PDF: ") + pdf + QStringLiteral(" (3 pages)\n\n")));
        for (int page = 1; page <= 3; ++page) {
            // Comparing both truth values also catches a page that appears without being asked
            // for.
            EXPECT_EQ(answer.contains(QStringLiteral("--- Page %1 ---\n").arg(page)),
                      row.pages.contains(page))
                << page;
        }
    }
}

TEST_F(PdfExtract, BlankPagesAndFilesThatAreNoPdfs) {
    writePdf(project.path(QStringLiteral("blank.pdf")), {QString(), QString()});
    EXPECT_EQ(callIn(extract, {{"path", "blank.pdf"}}, project.root()),
              QStringLiteral("No text found in pages 1-2"));
    // The ending of the name does not help: a file whose content is no PDF gets the same answer as
    // one that does not exist.
    project.write(QStringLiteral("notes.pdf"), "just some text, no PDF");
    EXPECT_EQ(callIn(extract, {{"path", "notes.pdf"}}, project.root()),
              QStringLiteral("Error: could not open PDF at '") + project.path(QStringLiteral("notes.pdf")) +
                  u'\'');
    EXPECT_EQ(callIn(extract, {{"path", "missing.pdf"}}, project.root()),
              QStringLiteral("Error: could not open PDF at '") + project.path(QStringLiteral("missing.pdf")) +
                  u'\'');
    EXPECT_EQ(callIn(extract, {}, project.root()), QStringLiteral("Error: missing path"));
}

class TtsSpeak : public testing::Test {
protected:
    TemporaryProject project;
    TtsSpeakExecutor speak{std::make_shared<ProcessRunner>()};
};

TEST_F(TtsSpeak, SavedSpeechIsAWaveFileOfTheSpokenText) {
    const QString answer = callIn(
        speak, {{"text", "hello world, this is Tolva"}, {"output_path", "speech.wav"}}, project.root());
    const QString wav = project.path(QStringLiteral("speech.wav"));
    EXPECT_EQ(answer, QStringLiteral("Audio saved to ") + wav);
    EXPECT_TRUE(project.read(QStringLiteral("speech.wav")).startsWith("RIFF"));
    // Text that is no number turns into 0 here, so a file that sox cannot read fails the check on
    // the length too.
    const double seconds =
        test::programOutput(QStringLiteral("sox"), {QStringLiteral("--i"), QStringLiteral("-D"), wav})
            .toDouble();
    EXPECT_GT(seconds, 0.5);
}

TEST_F(TtsSpeak, TheTextFollowsTheEndOfOptionsAndFailuresAreTheProgramsOwnWords) {
    // The text looks like an option that names another output file. Standing after the double
    // dash, it stays text to be spoken, and the file goes where output_path says.
    FakeProgram espeak(QStringLiteral("espeak-ng"), QStringLiteral("exit 0"));
    // Rate and voice are for live speech only.
    EXPECT_EQ(
        callIn(speak,
               {{"text", "-w /tmp/elsewhere.wav"}, {"output_path", "a.wav"}, {"rate", 1.0}, {"voice", "de"}},
               project.root()),
        QStringLiteral("Audio saved to ") + project.path(QStringLiteral("a.wav")));
    ASSERT_EQ(espeak.invocations().size(), 1);
    EXPECT_EQ(espeak.invocations()[0].arguments,
              (QStringList{"-w", project.path(QStringLiteral("a.wav")), "--", "-w /tmp/elsewhere.wav"}));

    // The same fake now fails, and what it writes to standard error has to reach the answer.
    espeak.setScriptBody(QStringLiteral("echo 'cannot write the file' >&2\nexit 1"));
    const QString failed = callIn(speak, {{"text", "hi"}, {"output_path", "/nowhere/a.wav"}}, project.root());
    EXPECT_TRUE(failed.contains(u"cannot write the file")) << failed.toStdString();
    EXPECT_FALSE(failed.startsWith(u"Audio saved"));
    EXPECT_EQ(callIn(speak, {{"output_path", "a.wav"}}, project.root()),
              QStringLiteral("Error: missing text"));
}

TEST_F(TtsSpeak, LiveSpeechStartsDetachedAtTheRateAskedAndAnswersAtOnce) {
    struct Row {
        const char* name;
        QJsonValue rate;
        const char* wordsPerMinute;
    };
    // The expected speeds fit 175 * 2^(2 * rate - 1), rounded: 0 gives 87.5 and so 88, 0.25 gives
    // 123.7 and so 124, and 1 gives 350. A rate of 3 is held at the value for 1.
    const Row rows[] = {
        {"the usual speed", QJsonValue(), "175"},
        {"slowest", 0.0, "88"},
        {"a quarter", 0.25, "124"},
        {"fastest", 1.0, "350"},
        {"beyond the scale", 3.0, "350"},
        {"a rate as text counts as absent", "0.9", "175"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeProgram espeak(QStringLiteral("espeak-ng"), QStringLiteral("exit 0"));
        QJsonObject arguments{{"text", "--help me"}};
        if (!row.rate.isUndefined()) {
            arguments.insert(QStringLiteral("rate"), row.rate);
        }
        EXPECT_EQ(callIn(speak, arguments, project.root()), QStringLiteral("Speaking: \"--help me\""));
        // The program runs detached, so the answer may come before the fake has recorded its call.
        // The fake is made anew for each row, so one call is the full count.
        ASSERT_TRUE(test::waitUntil([&] { return espeak.invocations().size() == 1; }));
        EXPECT_EQ(espeak.invocations()[0].arguments,
                  (QStringList{"-s", row.wordsPerMinute, "--", "--help me"}));
    }
}

// The script puts a space on both sides of its joined arguments, so the pattern finds the option
// and the voice as whole words. It fails for that call and succeeds for one without the voice.
TEST_F(TtsSpeak, AnUnknownVoiceSpeaksWithTheDefaultVoice) {
    // espeak-ng ends at once, saying nothing, when it does not know the voice.
    FakeProgram espeak(QStringLiteral("espeak-ng"),
                       QStringLiteral("case \" $* \" in *' -v nosuch '*) exit 1;; esac\nexit 0"));
    EXPECT_EQ(callIn(speak, {{"text", "hi"}, {"voice", "nosuch"}}, project.root()),
              QStringLiteral("Speaking: \"hi\""));
    ASSERT_TRUE(test::waitUntil([&] { return espeak.invocations().size() == 2; }));
    // The second attempt drops the voice alone; the speed and the text stay as they were.
    EXPECT_EQ(espeak.invocations()[0].arguments, (QStringList{"-s", "175", "-v", "nosuch", "--", "hi"}));
    EXPECT_EQ(espeak.invocations()[1].arguments, (QStringList{"-s", "175", "--", "hi"}));
}

TEST_F(TtsSpeak, TheAnswerShowsAtMost80Characters) {
    FakeProgram espeak(QStringLiteral("espeak-ng"), QStringLiteral("exit 0"));
    // The emoji is one character but two UTF-16 units, so this string has 80 characters and a
    // size() of 81. It must come back whole, which a limit on size() would not allow. With one
    // more letter there are 81 characters, and the cut falls after the emoji, not inside it.
    const QString eighty = QString(79, u'a') + QStringLiteral("\U0001F600");
    EXPECT_EQ(callIn(speak, {{"text", eighty}}, project.root()),
              QStringLiteral("Speaking: \"") + eighty + u'"');
    EXPECT_EQ(callIn(speak, {{"text", eighty + u'b'}}, project.root()),
              QStringLiteral("Speaking: \"") + eighty + QStringLiteral("...\""));
}

class QrGenerate : public testing::Test {
protected:
    QString run(const QJsonObject& arguments) const {
        ToolContext context;
        context.workingDirectory = project.root();
        return qr.run(ToolArguments(arguments), context);
    }

    TemporaryProject project;
    QrGenerateExecutor qr;
};

TEST_F(QrGenerate, ThePngDecodesToTheExactContent) {
    const QString content = QStringLiteral("Caf\u00e9 cr\u00e8me \u2014 https://example.com/?a=1&b=2");
    const QString png = project.path(QStringLiteral("code.png"));
    EXPECT_EQ(run({{"content", content}, {"output_path", "code.png"}}),
              QStringLiteral("QR code saved to ") + png + QStringLiteral(" (512x512px)"));
    EXPECT_EQ(QImage(png).size(), QSize(512, 512));
    // With --raw, zbarimg prints the content without naming the type of code, followed by a line
    // feed, which the expected text therefore carries.
    EXPECT_EQ(
        test::programOutput(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), png}),
        content + u'\n');
}

TEST_F(QrGenerate, SizesOutsideOneTo4096AreRefusedAndNothingIsWritten) {
    struct Row {
        QJsonValue size;
        const char* answer;
    };
    // A size given as text counts as absent and yields the usual 512, while numbers out of range
    // are refused and not brought into it.
    const Row rows[] = {
        {0, "Error: could not render QR code image"},    {-512, "Error: could not render QR code image"},
        {4097, "Error: could not render QR code image"}, {1, "QR code saved to %1 (1x1px)"},
        {100, "QR code saved to %1 (100x100px)"},        {"64", "QR code saved to %1 (512x512px)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.size.toVariant().toString().toStdString());
        // Without this, the file saved for size 1 would satisfy the existence checks of the rows
        // after it, even if they wrote nothing.
        QFile::remove(project.path(QStringLiteral("q.png")));
        const QString answer = run({{"content", "x"}, {"output_path", "q.png"}, {"size", row.size}});
        const QString expected = QString::fromUtf8(row.answer);
        EXPECT_EQ(answer, expected.startsWith(u"Error")
                              ? expected
                              : expected.arg(project.path(QStringLiteral("q.png"))));
        EXPECT_EQ(QFileInfo::exists(project.path(QStringLiteral("q.png"))),
                  answer.startsWith(u"QR code saved"));
    }
}

TEST_F(QrGenerate, MissingArgumentsEmptyContentAndAMissingFolder) {
    EXPECT_EQ(run({{"content", "x"}}), QStringLiteral("Error: missing content or output_path"));
    EXPECT_EQ(run({{"output_path", "q.png"}}), QStringLiteral("Error: missing content or output_path"));
    // Empty content is not the same as missing content: it passes the check of the arguments and
    // fails when the code is made.
    EXPECT_EQ(run({{"content", ""}, {"output_path", "q.png"}}),
              QStringLiteral("Error: could not generate QR code"));
    // The folder is not created on the way, so the write fails and the project stays as it was.
    const QString answer = run({{"content", "x"}, {"output_path", "no/such/folder/q.png"}});
    EXPECT_TRUE(answer.startsWith(u"Error writing QR code: ")) << answer.toStdString();
    EXPECT_FALSE(QFileInfo::exists(project.path(QStringLiteral("no"))));
}

} // namespace
} // namespace tolva
