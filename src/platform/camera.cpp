#include "platform/camera.h"

#include <QCamera>
#include <QImageCapture>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QVideoSink>

namespace tolva {

namespace {

class MultimediaCamera final : public Camera {
public:
    explicit MultimediaCamera(const QCameraDevice& device) : camera_(device) {
        session_.setCamera(&camera_);
        session_.setImageCapture(&capture_);
        connect(&capture_, &QImageCapture::imageCaptured, this,
                [this](int, const QImage& image) { Q_EMIT photoCaptured(image); });
        connect(&capture_, &QImageCapture::errorOccurred, this,
                [this](int, QImageCapture::Error, const QString& description) { Q_EMIT captureFailed(description); });
    }

    void start() override { camera_.start(); }
    void stop() override { camera_.stop(); }
    void setPreviewSink(QVideoSink* sink) override { session_.setVideoSink(sink); }
    void capturePhoto() override {
        if (!capture_.isReadyForCapture()) {
            Q_EMIT captureFailed(QStringLiteral("The camera is not ready to take a photo"));
            return;
        }
        capture_.capture();
    }

private:
    QMediaCaptureSession session_;
    QCamera camera_;
    QImageCapture capture_;
};

class MultimediaCameraDevices final : public CameraDevices {
public:
    bool hasVideoInput() const override { return !QMediaDevices::videoInputs().isEmpty(); }

    std::expected<std::unique_ptr<Camera>, QString> openFirst() override {
        const QList<QCameraDevice> inputs = QMediaDevices::videoInputs();
        if (inputs.isEmpty()) {
            return std::unexpected(QString());
        }
        return std::unique_ptr<Camera>(std::make_unique<MultimediaCamera>(inputs.first()));
    }
};

} // namespace

CameraDevices& CameraDevices::system() {
    static MultimediaCameraDevices devices;
    return devices;
}

} // namespace tolva
