#pragma once

#include "platform/document_scanner.h"
#include "ui/chat/attachment_sources.h"

#include <QImage>
#include <QWidget>
#include <functional>

class QPushButton;

namespace tolva {

// Paints the newest frame of a camera's preview, filling the view (cropped to
// keep the aspect ratio).
class CameraPreview final : public QWidget {
public:
    explicit CameraPreview(QWidget* parent = nullptr);

    void showFrame(const QImage& frame);
    const QImage& frame() const { return frame_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage frame_;
};

// "Document Scanner": a 640 x 480 preview with Cancel and Capture below it, kept
// above other windows. Closing it from its title bar reports `closed`.
class CameraWindow final : public QWidget, public ScannerWindow {
public:
    static constexpr QSize kContentSize{640, 520};
    static constexpr QRect kPreviewFrame{0, 0, 640, 480};
    static constexpr QRect kCaptureFrame{330, 485, 100, 30};
    static constexpr QRect kCancelFrame{210, 485, 100, 30};

    CameraWindow(Camera& camera, ScannerWindow::Actions actions, QWidget* parent = nullptr);
    ~CameraWindow() override;

    void present() override;
    void dismiss() override;

    CameraPreview& preview() const { return *preview_; }
    QPushButton& captureButton() const { return *capture_; }
    QPushButton& cancelButton() const { return *cancel_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    Camera& camera_;
    ScannerWindow::Actions actions_;
    CameraPreview* preview_;
    QPushButton* capture_;
    QPushButton* cancel_;
    bool dismissing_ = false;
};

// The composer's scanner over the machine's camera: offered while a camera is
// connected.
class CameraDocumentScanner final : public DocumentScanner {
public:
    explicit CameraDocumentScanner(ContinuityScannerService& service) : service_(service) {}

    // Over the system's cameras, with the scanner window.
    static CameraDocumentScanner& shared();
    static ScannerWindowFactory windowFactory();

    bool isScanningAvailable() const override { return service_.isScanningAvailable(); }
    QCoro::Task<std::expected<std::optional<ScannedDocument>, QString>> startDocumentScanning() override;

    ContinuityScannerService& service() const { return service_; }

private:
    ContinuityScannerService& service_;
};

} // namespace tolva
