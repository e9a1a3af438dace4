/*
 * Calls the text recognition and image classification tools through a routing table, on images
 * written to a temporary project, and checks the answer texts. One test draws a known text and
 * compares the tool's reading with that of the Tesseract command line program. The other runs a
 * table of bad arguments, unreadable files and a blank image through both tools.
 */
#include "support/tesseract_cli.h"
#include "tool_harness.h"
#include "tools/exec/recognition_tools.h"

#include <QFont>
#include <QPainter>

namespace tolva {
namespace {

class RecognitionToolsTest : public ::testing::Test {
protected:
    // Members are constructed before this body runs, so the table is ready to be filled, anew for
    // each test.
    RecognitionToolsTest() { registerRecognitionTools(table); }

    QString call(const QString& tool, const QJsonObject& arguments) {
        return test::callTool(table, tool, arguments, project.root());
    }

    ToolRoutingTable table;
    test::TemporaryProject project;
};

TEST_F(RecognitionToolsTest, OcrReadsADrawnImageAsTheCommandLineProgramDoes) {
    QImage image(480, 160, QImage::Format_RGB32);
    // A new QImage has undefined pixels, so without the fill the background would be random.
    image.fill(Qt::white);
    {
        // The inner block ends the painter before the image is saved.
        QPainter painter(&image);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(48);
        painter.setFont(font);
        painter.setPen(Qt::black);
        // The point is the left end of the text's baseline, not its top corner.
        painter.drawText(30, 100, QStringLiteral("HELLO 123"));
    }
    ASSERT_TRUE(image.save(project.path(QStringLiteral("hello.png"))));
    const QString cli = test::readByTesseractCli(project.path(QStringLiteral("hello.png"))).trimmed();

    const QString answer = call(QStringLiteral("ocr_extract"), {{"path", "hello.png"}, {"level", "FAST"}});
    // An answer of "Confidence: 93%", a blank line and "HELLO 123" gives the captures 93 and HELLO
    // 123. The option lets the text run over several lines.
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^Confidence: (\\d+)%\\n\\n(.*)$"),
                           QRegularExpression::DotMatchesEverythingOption)
            .match(answer);
    ASSERT_TRUE(match.hasMatch()) << answer.toStdString();
    EXPECT_EQ(match.captured(2), cli);
    // Without this, both readings could be wrong in the same way and still agree.
    EXPECT_EQ(cli, "HELLO 123");
    EXPECT_GE(match.captured(1).toInt(), 50);
    EXPECT_LE(match.captured(1).toInt(), 100);
}

TEST_F(RecognitionToolsTest, ArgumentAndFileProblemsAreAnsweredBeforeAnyRecognition) {
    QImage blank(200, 100, QImage::Format_RGB32);
    blank.fill(Qt::white);
    ASSERT_TRUE(blank.save(project.path(QStringLiteral("blank.png"))));
    // Exists and has an image's name, so it passes the file check and fails on loading.
    project.write(QStringLiteral("text.png"), "not an image");
    const QString missing = project.path(QStringLiteral("missing.png"));
    const QString text = project.path(QStringLiteral("text.png"));
    struct Case {
        QString tool;
        QJsonObject arguments;
        QString answer;
    };
    // The rows follow the order of the checks: argument, file, image, then recognition. The blank
    // image gets through the first three, so image_classify reports being unavailable only for an
    // image that loads.
    const std::vector<Case> cases{
        {"ocr_extract", {}, "Error: missing path"},
        {"ocr_extract", {{"path", 7}}, "Error: missing path"},
        {"ocr_extract", {{"path", "missing.png"}}, "Error: file not found at '" + missing + "'"},
        {"ocr_extract", {{"path", "text.png"}}, "Error: could not load image from '" + text + "'"},
        {"ocr_extract", {{"path", "blank.png"}}, "No text found in image"},
        {"image_classify", {}, "Error: missing path"},
        {"image_classify", {{"path", "missing.png"}}, "Error: file not found at '" + missing + "'"},
        {"image_classify", {{"path", "text.png"}}, "Error: could not load image from '" + text + "'"},
        {"image_classify", {{"path", "blank.png"}}, "Error: image_classify is not available on this system."},
    };
    for (const Case& each : cases) {
        EXPECT_EQ(call(each.tool, each.arguments), each.answer) << each.tool.toStdString();
    }
}

} // namespace
} // namespace tolva
