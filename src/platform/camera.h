#pragma once

#include <QImage>
#include <QObject>
#include <QString>

#include <expected>
#include <memory>

class QVideoSink;

namespace tolva {

// One camera, opened for a scan: a live preview and single photos. GUI thread.
class Camera : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual void start() = 0;
    virtual void stop() = 0;
    // Frames for the preview go to `sink` (none: no preview).
    virtual void setPreviewSink(QVideoSink* sink) = 0;
    // Takes one photo; answered by photoCaptured or captureFailed.
    virtual void capturePhoto() = 0;

Q_SIGNALS:
    // A null image: the photo could not be decoded.
    void photoCaptured(const QImage& image);
    void captureFailed(const QString& description);
};

// The machine's cameras.
class CameraDevices {
public:
    virtual ~CameraDevices() = default;

    virtual bool hasVideoInput() const = 0;
    // The first camera; an empty error text when there is none, else why it
    // could not be opened.
    virtual std::expected<std::unique_ptr<Camera>, QString> openFirst() = 0;

    // The video inputs the multimedia layer lists.
    static CameraDevices& system();
};

} // namespace tolva
