/*
 * Runs the document scanner against a fake camera whose preview frame and photo are the same
 * rendered text page. A scan, started directly or from the composer's Scan button, opens a
 * top-level window that the tests find among the application's widgets and drive through its own
 * controls. The fixture builds one service on the fake device list, and the scanner under test
 * works through that service, so a test can drive the scanner and read the outcome from the
 * service. The last test leaves the fakes aside and asks the application's own scanner.
 */
#include "composer_fixture.h"
#include "support/event_wait.h"
#include "support/tesseract_cli.h"
#include "ui/chat/camera_scanner.h"
#include "ui/chat/composer_glyph_button.h"

#include <QApplication>
#include <QCoroTask>
#include <QDir>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace tolva {
namespace {

QImage page() {
    return test::renderedTextPage(
        {1280, 960}, {QStringLiteral("Meeting notes"), QStringLiteral("Ship the scanner on Friday")}, 48,
        100);
}

// Shows a frame in the preview and answers Capture with the page.
class PageCamera final : public Camera {
public:
    // The frame is delivered inside this call, so a receiver must be set before the start; without
    // one the frame is dropped silently.
    void start() override {
        if (preview_) {
            preview_(page().convertToFormat(QImage::Format_RGB32));
        }
    }
    void stop() override { ++stops; }
    void setPreviewReceiver(std::function<void(const QImage&)> receiver) override {
        preview_ = std::move(receiver);
    }
    void capturePhoto() override { Q_EMIT photoCaptured(page()); }

    int stops = 0;

private:
    std::function<void(const QImage&)> preview_;
};

class PageCameras final : public CameraDevices {
public:
    bool hasVideoInput() const override { return true; }
    std::expected<std::unique_ptr<Camera>, QString> openFirst() override {
        return std::unique_ptr<Camera>(std::make_unique<PageCamera>());
    }
};

// Returns null when no scanner window is showing, so tests use it both to wait for the window and
// to prove it has gone. A hidden window that still exists does not count.
CameraWindow* openScannerWindow() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* scanner = dynamic_cast<CameraWindow*>(window); scanner && scanner->isVisible()) {
            return scanner;
        }
    }
    return nullptr;
}

class CameraScannerTest : public test::ComposerFixture {
protected:
    // The order matters: the service is built from the cameras and the scanner from the service,
    // and destruction runs the other way round.
    PageCameras cameras;
    ContinuityScannerService service{cameras, CameraDocumentScanner::windowFactory(), clock};
    CameraDocumentScanner scanner{service};
};

TEST_F(CameraScannerTest, TheWindowIsLaidOutAboveOthersAndShowsTheFrame) {
    auto scan = scanner.startDocumentScanning();
    CameraWindow* window = openScannerWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Document Scanner"));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(window->size(), QSize(640, 520));
    EXPECT_EQ(window->preview().geometry(), QRect(0, 0, 640, 480));
    // The two 100 wide buttons and the 20 between them take 220 of 640, which leaves 210 on either
    // side. Their 30 height sits in the 40 below the preview with 5 above and below.
    EXPECT_EQ(window->cancelButton().geometry(), QRect(210, 485, 100, 30));
    EXPECT_EQ(window->captureButton().geometry(), QRect(330, 485, 100, 30));
    EXPECT_EQ(window->captureButton().text(), QStringLiteral("Capture"));
    ASSERT_FALSE(window->preview().frame().isNull());
    const QImage shot = window->grab().toImage();
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    ASSERT_TRUE(QDir().mkpath(folder));
    EXPECT_TRUE(shot.save(folder + QStringLiteral("/document_scanner.png")));
    // The page's white fills the preview, not the black of no frame.
    EXPECT_EQ(QColor(shot.pixel(320, 40)), QColor(Qt::white));

    // The title bar's close ends the scan as a cancel, once.
    window->close();
    const auto scanned = QCoro::waitFor(std::move(scan));
    ASSERT_TRUE(scanned);
    // A cancel is a success that holds no document, so the outer result has a value and the inner
    // one is empty.
    EXPECT_EQ(*scanned, std::nullopt);
    EXPECT_EQ(openScannerWindow(), nullptr);
    EXPECT_EQ(service.scannerState(), ScannerState::idle);
}

TEST_F(CameraScannerTest, TheComposerAttachesTheCapturedPageAsAPng) {
    sources.scanner = &scanner;
    auto view = make(countingActions());
    QTest::mouseClick(&view->attachButton(), Qt::LeftButton);
    view->attachmentPopover()->findChild<QToolButton*>(QStringLiteral("Scan"))->click();
    ASSERT_TRUE(test::waitUntil([] { return openScannerWindow() != nullptr; }));
    openScannerWindow()->captureButton().click();
    // The page is attached once it is read, and the first read loads every
    // installed language of the list.
    ASSERT_TRUE(test::waitUntil([&] { return !view->attachedFiles().isEmpty(); }, std::chrono::minutes(3)));
    EXPECT_EQ(view->attachedFiles(),
              QList{QUrl::fromLocalFile(folder.filePath(QStringLiteral("scan_1700000000.png")))});
    // The saved picture has the photo's full 1280 by 960, not the 640 by 480 of the preview.
    EXPECT_EQ(QImage(folder.filePath(QStringLiteral("scan_1700000000.png"))).size(), page().size());
    EXPECT_EQ(openScannerWindow(), nullptr);
    ASSERT_EQ(service.scannedDocuments().size(), 1);
    EXPECT_TRUE(service.scannedDocuments().first().processed.text.contains(QStringLiteral("Meeting notes")));
}

TEST_F(CameraScannerTest, TheApplicationsScannerFollowsTheConnectedCameras) {
    // This machine has no camera: the composer offers no Scan, and a scan fails.
    DocumentScanner& desktop = *AttachmentSources::desktop().scanner;
    ASSERT_FALSE(desktop.isScanningAvailable());
    const auto scanned = QCoro::waitFor(desktop.startDocumentScanning());
    ASSERT_FALSE(scanned);
    // Having no camera is an error with a text, unlike a cancel, which arrives as an empty
    // success.
    EXPECT_EQ(scanned.error(), QStringLiteral("No camera found"));
    EXPECT_FALSE(CameraDocumentScanner::shared().service().isScanning());
}

} // namespace
} // namespace tolva
