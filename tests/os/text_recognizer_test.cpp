/*
 * Checks text recognition from two sides: how recognized lines are joined into one limited text,
 * and what a read of a drawn image returns. The full read is compared with the tesseract command
 * line program on the same picture. A further test counts the threads of the process around reads
 * on fresh threads, and the last one covers images with nothing to read.
 */
#include "os/text_recognizer.h"
#include "support/qt_printers.h"
#include "support/tesseract_cli.h"

#include <QDir>
#include <QFont>
#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <thread>

namespace tolva {
namespace {

// Splits at runs of white space and drops empty parts, so two texts compare by their words alone
// and a different line break or blank line does not count.
QStringList words(const QString& text) {
    return text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
}

TEST(TextRecognizerTest, JoinsLinesWithALineFeedEachAndCutsAtTheLimit) {
    const auto lines = [](QStringList texts) {
        QList<RecognizedLine> made;
        for (const QString& text : texts) {
            made.append({text, 0.9});
        }
        return made;
    };
    // With its line feed each line takes 70 characters, so a hundred make 7000. The limit of 6000
    // falls inside a line: 85 whole lines are 5950 characters, and 50 of the 86th follow.
    const QString seventy = QString(69, u'a');
    QStringList hundred;
    for (int i = 0; i < 100; ++i) {
        hundred.append(seventy);
    }
    EXPECT_EQ(TextRecognizer::joinLines(lines({"first line", "second", "third"}), 6000),
              "first line\nsecond\nthird\n");
    const QString joined = TextRecognizer::joinLines(lines(hundred), 6000);
    EXPECT_EQ(joined.size(), 6000);
    EXPECT_EQ(joined, (seventy + u'\n').repeated(100).left(6000));
    EXPECT_EQ(TextRecognizer::joinLines({}, 6000), QString());
}

TEST(TextRecognizerTest, ReadsTheWordsOfAFrameAsTheCommandLineProgramDoes) {
    QImage frame(1280, 720, QImage::Format_RGB32);
    frame.fill(Qt::white);
    {
        // The painter lives in its own scope so that drawing has ended before the frame is saved
        // and read.
        QPainter painter(&frame);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(36);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(60, 120, QStringLiteral("HELLO 123"));
        painter.drawText(60, 220, QStringLiteral("Quarterly report for the team"));
        painter.drawText(60, 320, QStringLiteral("open Sources/App/main.swift"));
    }
    QTemporaryDir folder;
    // PNG keeps every pixel, so both readers see the same picture.
    const QString png = folder.filePath(QStringLiteral("frame.png"));
    ASSERT_TRUE(frame.save(png));

    const QString ours = TextRecognizer::recognizeText(frame, 6000);
    EXPECT_EQ(words(ours), words(test::readByTesseractCli(png)));
    // The comparison by words hides line breaks; this line and the next check that they are there.
    EXPECT_TRUE(ours.startsWith(QStringLiteral("HELLO 123\n"))) << ours.toStdString();
    EXPECT_TRUE(ours.endsWith(u'\n'));
    const std::optional<QList<RecognizedLine>> lines = TextRecognizer::recognizeLines(frame);
    // Both the optional and the list are checked, because first() needs an element.
    ASSERT_TRUE(lines && !lines->isEmpty());
    EXPECT_GT(lines->first().confidence, 0.5);
    EXPECT_LE(lines->first().confidence, 1.0);
}

// Linux keeps one folder per thread of the process here, so the number of entries is the number of
// threads. The dot entries would add two.
qsizetype processThreads() {
    return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
}

// The engine's OpenMP runtime would start a team of helper threads for a read on
// any thread that had not held it to one, and the team's helpers stay while
// their thread lives. Reads come from whichever worker thread is free.
TEST(TextRecognizerTest, AReadOnAnyThreadStartsNoHelperThreads) {
    const QImage frame = test::renderedTextPage({900, 200}, {QStringLiteral("Read on a worker thread")});
    for (int reader = 0; reader < 2; ++reader) {
        SCOPED_TRACE(reader);
        std::thread([&frame] {
            // Counted inside the new thread, so that thread is in both counts and only helpers
            // could make a difference.
            const qsizetype before = processThreads();
            for (int read = 0; read < 2; ++read) {
                const std::optional<QList<RecognizedLine>> lines = TextRecognizer::recognizeLines(frame);
                ASSERT_TRUE(lines && !lines->isEmpty());
                EXPECT_EQ(lines->first().text, QStringLiteral("Read on a worker thread"));
            }
            EXPECT_EQ(processThreads(), before);
        }).join();
    }
}

TEST(TextRecognizerTest, ABlankOrNullImageReadsAsEmptyText) {
    QImage blank(640, 400, QImage::Format_RGB32);
    blank.fill(Qt::white);
    EXPECT_EQ(TextRecognizer::recognizeText(blank, 6000), QString());
    EXPECT_EQ(TextRecognizer::recognizeText(QImage(), 6000), QString());
}

} // namespace
} // namespace tolva
