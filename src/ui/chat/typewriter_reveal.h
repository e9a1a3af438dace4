#pragma once

#include "ui/kit/frame_loop_service.h"

#include <QMetaObject>
#include <QObject>
#include <QString>

namespace tolva {

// The typewriter style of a streaming answer: the text shown catches up with
// the text received one user-perceived character per frame of the animation
// clock, more per frame the further behind it is, so it is never far behind.
// It asks for frames only while it is behind. GUI thread.
class TypewriterReveal final : public QObject {
    Q_OBJECT

public:
    // A reveal this far behind (in characters) shows several characters a frame.
    static constexpr qsizetype kCatchUpLag = 40;

    explicit TypewriterReveal(FrameLoopService& frames = FrameLoopService::shared(),
                              QObject* parent = nullptr);
    ~TypewriterReveal() override;

    // A text that extends the one received so far is revealed from where the
    // reveal stands; any other text is shown whole at once.
    void setTarget(const QString& text);
    const QString& shown() const { return shown_; }
    const QString& target() const { return target_; }

Q_SIGNALS:
    void shownChanged(const QString& shown);

private:
    void frame();

    FrameLoopService& frames_;
    QString target_;
    QString shown_;
    QMetaObject::Connection tick_;
};

} // namespace tolva
