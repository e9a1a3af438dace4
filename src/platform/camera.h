#pragma once

#include "platform/multimedia/multimedia_module.h"

#include <QImage>
#include <QObject>
#include <QString>
#include <expected>
#include <functional>
#include <memory>

namespace tolva {

// One camera, opened for a scan: a live preview and single photos. GUI thread.
class Camera : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual void start() = 0;
    virtual void stop() = 0;
    // Each preview frame goes to `receiver` (none: no preview).
    virtual void setPreviewReceiver(std::function<void(const QImage&)> receiver) = 0;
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

    // The video inputs the multimedia module lists; it is loaded at the first
    // question. Without it there is no camera.
    static CameraDevices& system();
};

// The cameras of the multimedia module `module` gives.
class ModuleCameraDevices final : public CameraDevices {
public:
    explicit ModuleCameraDevices(MultimediaModule::Loader module) : module_(std::move(module)) {}

    bool hasVideoInput() const override;
    std::expected<std::unique_ptr<Camera>, QString> openFirst() override;

private:
    MultimediaModule::Loader module_;
};

} // namespace tolva
