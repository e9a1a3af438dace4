/*
 * Shows a camera's live frames in a small window and passes its buttons and its closing on as
 * callbacks to the scanning service, which gets such windows from a factory. Frames travel from
 * the camera through a receiver to the preview, which keeps the newest one. The composer's scanner
 * hands its request to that service and reduces a failure to a text.
 */
#include "ui/chat/camera_scanner.h"

#include "ui/kit/window_placement.h"

#include <QCloseEvent>
#include <QPainter>
#include <QPushButton>

namespace tolva {

CameraPreview::CameraPreview(QWidget* parent) : QWidget(parent) {
    // paintEvent first fills the whole widget with black, so Qt need not clear the background
    // before it.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CameraPreview::showFrame(const QImage& frame) {
    frame_ = frame;
    update();
}

void CameraPreview::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (frame_.isNull()) {
        return;
    }
    // The frame is scaled to cover the view and centred, its overhang cut off. A 1280 x 720 frame
    // in a 640 x 480 view becomes 853 x 480 and starts at x = -106.
    const QSize filled = frame_.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
    const QRect target(QPoint((width() - filled.width()) / 2, (height() - filled.height()) / 2), filled);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, frame_);
}

CameraWindow::CameraWindow(Camera& camera, ScannerWindow::Actions actions, QWidget* parent)
    : QWidget(parent,
              Qt::Window | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      camera_(camera), actions_(std::move(actions)), preview_(new CameraPreview(this)),
      capture_(new QPushButton(QStringLiteral("Capture"), this)),
      cancel_(new QPushButton(QStringLiteral("Cancel"), this)) {
    setWindowTitle(QStringLiteral("Document Scanner"));
    setFixedSize(kContentSize);
    preview_->setGeometry(kPreviewFrame);
    capture_->setGeometry(kCaptureFrame);
    cancel_->setGeometry(kCancelFrame);
    capture_->setDefault(true);
    camera_.setPreviewReceiver([preview = preview_](const QImage& frame) { preview->showFrame(frame); });
    connect(capture_, &QPushButton::clicked, this, [this] {
        if (actions_.capture) {
            actions_.capture();
        }
    });
    connect(cancel_, &QPushButton::clicked, this, [this] {
        if (actions_.cancel) {
            actions_.cancel();
        }
    });
}

CameraWindow::~CameraWindow() {
    // The receiver holds a bare pointer to the preview, and the camera can outlive this window. It
    // is cleared here, before the base class deletes the child widgets.
    camera_.setPreviewReceiver({});
}

void CameraWindow::present() {
    WindowPlacement::placeOnScreen(*this);
    show();
    raise();
    activateWindow();
}

void CameraWindow::dismiss() {
    // Set before close(), which runs closeEvent at once; otherwise a dismissal by the service
    // would be reported back to it as a cancel by the user.
    dismissing_ = true;
    close();
}

void CameraWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    // The user closed the window: the scan ends as a cancel.
    if (!dismissing_ && actions_.closed) {
        actions_.closed();
    }
}

CameraDocumentScanner& CameraDocumentScanner::shared() {
    // The scanner keeps a reference to the service, so the service is built first and, as a
    // static, destroyed last.
    static ContinuityScannerService service(CameraDevices::system(), windowFactory());
    static CameraDocumentScanner scanner(service);
    return scanner;
}

ScannerWindowFactory CameraDocumentScanner::windowFactory() {
    return [](Camera& camera, ScannerWindow::Actions actions) -> std::unique_ptr<ScannerWindow> {
        return std::make_unique<CameraWindow>(camera, std::move(actions));
    };
}

QCoro::Task<std::expected<std::optional<ScannedDocument>, QString>>
CameraDocumentScanner::startDocumentScanning() {
    auto scanned = co_await service_.startDocumentScanning();
    if (!scanned) {
        co_return std::unexpected(scanned.error().description());
    }
    // A success may still hold no document; that passes through unchanged and is not an error.
    co_return std::move(*scanned);
}

} // namespace tolva
