/*
 * Puts the Camera interface over the streams of the multimedia module. openFirst() makes the
 * camera object before the stream, because the stream's callbacks emit the signals of that object,
 * and hands it the stream once opening has worked.
 */
#include "platform/camera.h"

namespace tolva {

namespace {

// Forwards to its stream, which is null until open() is called; the other methods must not be
// called before that.
class ModuleCamera final : public Camera {
public:
    void open(std::unique_ptr<CameraStream> stream) { stream_ = std::move(stream); }

    void start() override { stream_->start(); }
    void stop() override { stream_->stop(); }
    void setPreviewReceiver(std::function<void(const QImage&)> receiver) override {
        stream_->setPreviewReceiver(std::move(receiver));
    }
    void capturePhoto() override { stream_->capturePhoto(); }

private:
    std::unique_ptr<CameraStream> stream_;
};

} // namespace

bool ModuleCameraDevices::hasVideoInput() const {
    const MultimediaModule* multimedia = module_();
    return multimedia && multimedia->hasVideoInput();
}

std::expected<std::unique_ptr<Camera>, QString> ModuleCameraDevices::openFirst() {
    const MultimediaModule* multimedia = module_();
    if (!multimedia) {
        return std::unexpected(MultimediaModule::missing());
    }
    auto camera = std::make_unique<ModuleCamera>();
    // The callbacks hold this plain pointer; the camera owns the stream they are given to, and its
    // address stays the same when the unique_ptr is moved.
    Camera* owner = camera.get();
    auto stream = multimedia->openFirstCamera(
        {.photoCaptured = [owner](const QImage& image) { Q_EMIT owner->photoCaptured(image); },
         .captureFailed = [owner](const QString& description) { Q_EMIT owner->captureFailed(description); }});
    if (!stream) {
        return std::unexpected(stream.error());
    }
    camera->open(std::move(*stream));
    return std::unique_ptr<Camera>(std::move(camera));
}

CameraDevices& CameraDevices::system() {
    // Built at the first call and shared by all callers.
    static ModuleCameraDevices devices(MultimediaModule::loaded);
    return devices;
}

} // namespace tolva

#include "moc_camera.cpp"
