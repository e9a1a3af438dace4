/*
 * Tests ContinuityScannerService with a fake camera and window but real text recognition. The
 * service opens a camera, gets its window from a factory and hands that window a set of actions;
 * the tests call these actions in place of a user, the fake camera answers with a photo or a
 * failure, and the scan's coroutine then yields a document, nothing or an error. Further tests
 * compare the recognized lines with the tesseract command and check the helpers that find code
 * blocks and choose languages.
 */
#include "os/text_recognizer.h"
#include "platform/document_scanner.h"
#include "support/tesseract_cli.h"

#include <QCoroTask>
#include <QFont>
#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tolva {
namespace {

QImage renderedPage(const QStringList& lines) {
    return test::renderedTextPage({1200, 400}, lines);
}

// Delivers what the test tells it when a photo is asked for.
class FakeCamera final : public Camera {
public:
    // Kept outside the camera, because the service owns the camera and may destroy it before the
    // test reads the counts.
    struct Log {
        int starts = 0;
        int stops = 0;
        int captures = 0;
    };
    FakeCamera(Log& log, std::function<void(FakeCamera&)> onCapture)
        : log_(log), onCapture_(std::move(onCapture)) {}
    void start() override { ++log_.starts; }
    void stop() override { ++log_.stops; }
    void setPreviewReceiver(std::function<void(const QImage&)>) override {}
    // The callback decides the outcome from inside this call by using deliver or fail. One that
    // does neither leaves the capture pending.
    void capturePhoto() override {
        ++log_.captures;
        onCapture_(*this);
    }
    void deliver(const QImage& image) { Q_EMIT photoCaptured(image); }
    void fail(const QString& description) { Q_EMIT captureFailed(description); }

private:
    Log& log_;
    std::function<void(FakeCamera&)> onCapture_;
};

class FakeCameras final : public CameraDevices {
public:
    bool hasVideoInput() const override { return connected; }
    std::expected<std::unique_ptr<Camera>, QString> openFirst() override {
        if (!connected) {
            // The error text is empty, so any message a test sees for a missing camera comes from
            // the service.
            return std::unexpected(QString());
        }
        // The callback is copied into the camera here, so a test has to set onCapture before it
        // starts the scan.
        return std::unique_ptr<Camera>(std::make_unique<FakeCamera>(log, onCapture));
    }

    bool connected = true;
    FakeCamera::Log log;
    std::function<void(FakeCamera&)> onCapture = [](FakeCamera&) {};
};

// Outlives the window it describes, so a test can still call the actions after the window was
// dismissed.
struct WindowLog {
    int presented = 0;
    int dismissed = 0;
    ScannerWindow::Actions actions;
};

class FakeWindow final : public ScannerWindow {
public:
    explicit FakeWindow(WindowLog& log) : log_(log) {}
    void present() override { ++log_.presented; }
    void dismiss() override { ++log_.dismissed; }

private:
    WindowLog& log_;
};

class DocumentScannerTest : public testing::Test {
protected:
    DocumentScannerTest()
        : service(cameras, [this](Camera&, ScannerWindow::Actions actions) -> std::unique_ptr<ScannerWindow> {
              window.actions = std::move(actions);
              return std::make_unique<FakeWindow>(window);
          }) {}

    // Starts a scan and lets `act` end it, then waits for the scan's result.
    std::expected<std::optional<ScannedDocument>, ScannerError> scan(const std::function<void()>& act) {
        QCoro::Task<std::expected<std::optional<ScannedDocument>, ScannerError>> task =
            service.startDocumentScanning();
        // The coroutine runs up to its first wait as soon as it is called. If it has already
        // finished, as with no camera, there is no open scan for act to end, so act is skipped.
        if (!task.isReady()) {
            EXPECT_TRUE(service.isScanning());
            EXPECT_EQ(service.scannerState(), ScannerState::scanning);
            act();
        }
        // Runs the event loop until the coroutine is done; a scan that nothing ends would hang
        // here.
        return QCoro::waitFor(std::move(task));
    }

    // The service is given the cameras and a factory that writes to window, so both are declared
    // before it: they are built first and destroyed last.
    FakeCameras cameras;
    WindowLog window;
    ContinuityScannerService service;
};

const QStringList kPageLines{QStringLiteral("Release checklist for the scanner"),
                             QStringLiteral("Run the tests before tagging"),
                             QStringLiteral("Write the notes")};

TEST_F(DocumentScannerTest, ACapturedPageComesBackReadAndNewestFirst) {
    const QImage page = renderedPage(kPageLines);
    cameras.onCapture = [&page](FakeCamera& camera) { camera.deliver(page); };
    // The second round shows that a finished scan leaves the service ready for another, and that
    // the new document goes in front of the old one.
    for (int round = 1; round <= 2; ++round) {
        const auto scanned = scan([this] { window.actions.capture(); });
        // Two layers are checked: the scan did not fail, and it was not cancelled.
        ASSERT_TRUE(scanned && *scanned);
        const ScannedDocument& document = **scanned;
        EXPECT_EQ(document.pageCount, 1);
        EXPECT_EQ(document.image, page);
        EXPECT_TRUE(document.processed.text.endsWith(u'\n'));
        EXPECT_GT(document.processed.confidence, 0.0F);
        EXPECT_LE(document.processed.confidence, 1.0F);
        EXPECT_TRUE(document.processed.diagrams.isEmpty());
        EXPECT_EQ(service.scannedDocuments().size(), round);
        EXPECT_EQ(service.scannedDocuments().first().id, document.id);
    }
    EXPECT_EQ(service.scannerState(), ScannerState::completed);
    EXPECT_FALSE(service.isScanning());
    EXPECT_EQ(cameras.log.starts, 2);
    EXPECT_EQ(cameras.log.stops, 2);
    EXPECT_EQ(window.dismissed, 2);
}

// The scanner reads in every installed language of its list, so the command
// line is given the same set.
TEST_F(DocumentScannerTest, OurLinesAreTheLinesTheTesseractCommandPrintsInTheSameLanguages) {
    const QString languages = ContinuityScannerService::engineLanguages(TextRecognizer::installedLanguages());
    QTemporaryDir folder;
    const QList<QStringList> pages{
        kPageLines,
        {QStringLiteral("int main() { return 0; }"), QStringLiteral("Mixed Case 42 and, commas.")},
        {QStringLiteral("Grüße aus München, café crème"), QStringLiteral("Año nuevo, perché no")},
    };
    for (const QStringList& lines : pages) {
        SCOPED_TRACE(lines.first().toStdString());
        const QImage page = renderedPage(lines);
        // PNG is lossless, so the command reads the same pixels as the service. The file is
        // overwritten for each page.
        const QString file = folder.filePath(QStringLiteral("page.png"));
        ASSERT_TRUE(page.save(file));
        QStringList cli;
        // Blank lines and outer spaces in the command's output are dropped, since the service's
        // text is compared as bare lines, each closed by one line feed.
        for (const QString& line : test::readByTesseractCli(file, languages).split(u'\n')) {
            if (!line.trimmed().isEmpty()) {
                cli.append(line.trimmed());
            }
        }
        const auto processed = QCoro::waitFor(service.processDocument(page));
        ASSERT_TRUE(processed);
        EXPECT_EQ(processed->text, cli.join(u'\n') + u'\n');
    }
    QImage blank(400, 200, QImage::Format_RGB32);
    blank.fill(Qt::white);
    const auto nothing = QCoro::waitFor(service.processDocument(blank));
    // Called directly, processDocument reports a page without text as an error. Within a scan the
    // same kind of page ends as a cancel, which the next test checks.
    ASSERT_FALSE(nothing);
    EXPECT_EQ(nothing.error().description(), QStringLiteral("No text found in document"));
}

TEST_F(DocumentScannerTest, EveryOtherWayOutEndsTheScanOnceAsACancel) {
    // An empty onCapture stands for a camera that does nothing; captures is how many photos the
    // service may ask for.
    struct Case {
        const char* name;
        std::function<void(FakeCamera&)> onCapture;
        std::function<void(WindowLog&)> act;
        int captures;
    };
    QImage blank(300, 100, QImage::Format_RGB32);
    blank.fill(Qt::white);
    const auto capture = [](WindowLog& w) { w.actions.capture(); };
    const Case cases[] = {
        {"Cancel", {}, [](WindowLog& w) { w.actions.cancel(); }, 0},
        {"the title bar's close", {}, [](WindowLog& w) { w.actions.closed(); }, 0},
        {"a capture error", [](FakeCamera& c) { c.fail(QStringLiteral("device lost")); }, capture, 1},
        {"an unreadable photo", [](FakeCamera& c) { c.deliver(QImage()); }, capture, 1},
        {"a page with no text", [blank](FakeCamera& c) { c.deliver(blank); }, capture, 1},
        // The second Capture and the cancels after it are ignored.
        {"Capture twice, then Cancel and close", [](FakeCamera&) {},
         [](WindowLog& w) {
             // The camera does not answer in this case, so the first capture is still pending when
             // the other actions arrive, and one of those must end the scan.
             w.actions.capture();
             w.actions.capture();
             w.actions.cancel();
             w.actions.closed();
             w.actions.cancel();
         },
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture is shared by all cases, so the counts start again from zero for each one.
        cameras.log = {};
        window = {};
        // Calling an empty std::function throws, so a callback that does nothing takes its place.
        cameras.onCapture = c.onCapture ? c.onCapture : [](FakeCamera&) {};
        const auto scanned = scan([&] { c.act(window); });
        // A cancel is a success that holds no document, even when the camera failed or the photo
        // could not be read.
        ASSERT_TRUE(scanned);
        EXPECT_EQ(*scanned, std::nullopt);
        EXPECT_EQ(cameras.log.captures, c.captures);
        EXPECT_EQ(cameras.log.stops, 1);
        EXPECT_EQ(window.presented, 1);
        EXPECT_EQ(window.dismissed, 1);
        EXPECT_EQ(service.scannerState(), ScannerState::idle);
        EXPECT_FALSE(service.isScanning());
        // Late outcomes from a window that is gone change nothing.
        window.actions.cancel();
        window.actions.closed();
        EXPECT_EQ(window.dismissed, 1);
    }
    EXPECT_TRUE(service.scannedDocuments().isEmpty());
}

TEST_F(DocumentScannerTest, WithoutACameraNothingIsOfferedAndAScanFails) {
    cameras.connected = false;
    EXPECT_FALSE(service.isScanningAvailable());
    // The task must be finished when it is returned, or scan() would expect the service to be
    // scanning.
    const auto scanned = scan([] {});
    ASSERT_FALSE(scanned);
    EXPECT_EQ(scanned.error().description(), QStringLiteral("No camera found"));
    EXPECT_FALSE(service.isScanning());
    EXPECT_EQ(service.scannerState(), ScannerState::idle);
    EXPECT_EQ(window.presented, 0);
}

TEST(DocumentScannerTextTest, CodeBlocksAndTheirLanguages) {
    struct Case {
        QString text;
        QList<CodeBlock> blocks;
    };
    const QString fence = QStringLiteral("```\nfunc main() {}\n```");
    // A block is its text with the backticks, its language, its offset and its length. In "Call
    // `x` now" the first backtick is at offset 5 and the block is 3 long. The emoji takes two code
    // units and the space one, so the block after it starts at 3. A backtick without a partner
    // makes no block.
    const Case cases[] = {
        {QStringLiteral("Call `x` now\n"), {{QStringLiteral("`x`"), QStringLiteral("text"), 5, 3}}},
        {QStringLiteral("See\n") + fence + u'\n', {{fence, QStringLiteral("swift"), 4, fence.size()}}},
        {QStringLiteral("```#include <a>``` and `def f`"),
         {{QStringLiteral("```#include <a>```"), QStringLiteral("cpp"), 0, 18},
          {QStringLiteral("`def f`"), QStringLiteral("python"), 23, 7}}},
        // Code units of UTF-16, as the text counts them.
        {QStringLiteral("\U0001F600 `fn x`"), {{QStringLiteral("`fn x`"), QStringLiteral("rust"), 3, 6}}},
        {QStringLiteral("no ticks here\n"), {}},
        {QStringLiteral("a lone ` tick\n"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(ContinuityScannerService::extractCodeBlocks(c.text), c.blocks);
    }
    // The import in the same text must not change the answer that func alone gives above.
    EXPECT_EQ(ContinuityScannerService::detectLanguage(QStringLiteral("```func a; import React```")),
              QStringLiteral("swift"));
}

TEST(DocumentScannerTextTest, OnlyInstalledLanguagesOfTheListLoad) {
    EXPECT_EQ(ContinuityScannerService::engineLanguages({"eng", "osd"}), QStringLiteral("eng"));
    // The order comes from the service's own list, not from the argument: deu is given first but
    // ends up last, while osd and rus are dropped.
    EXPECT_EQ(ContinuityScannerService::engineLanguages({"deu", "eng", "jpn", "osd", "rus"}),
              QStringLiteral("eng+jpn+deu"));
    // With nothing installed the result is still a language name, not an empty string.
    EXPECT_EQ(ContinuityScannerService::engineLanguages({}), QStringLiteral("eng"));
}

} // namespace
} // namespace tolva
