#pragma once

#include "os/observed_screen.h"

#include <QMutex>

namespace tolva::test {

// A screen whose frontmost window and still the test sets; any thread.
class FakeObservedScreen final : public ObservedScreen {
public:
    std::optional<FrontmostWindow> frontmostWindow() const override {
        const QMutexLocker lock(&mutex_);
        return window_;
    }
    std::optional<QImage> captureHalfSizeFrame() const override {
        const QMutexLocker lock(&mutex_);
        ++captures_;
        return frame_;
    }

    void setWindow(std::optional<FrontmostWindow> window) {
        const QMutexLocker lock(&mutex_);
        window_ = std::move(window);
    }
    void setFrame(std::optional<QImage> frame) {
        const QMutexLocker lock(&mutex_);
        frame_ = std::move(frame);
    }
    int captures() const {
        const QMutexLocker lock(&mutex_);
        return captures_;
    }

    // A frame whose 8 by 8 cells are black or white by the bits of `pattern`.
    static QImage frameOf(quint64 pattern) {
        QImage image(640, 400, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const int bit = (y * 8 / image.height()) * 8 + x * 8 / image.width();
                image.setPixel(x, y, (pattern >> bit) & 1 ? 0xffffffff : 0xff000000);
            }
        }
        return image;
    }

private:
    mutable QMutex mutex_;
    std::optional<FrontmostWindow> window_;
    std::optional<QImage> frame_;
    mutable int captures_ = 0;
};

} // namespace tolva::test
