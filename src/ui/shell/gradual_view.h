#pragma once

#include <QObject>
#include <functional>

namespace tolva {

// A view that can be made a part at a time, each part a short turn of the event
// loop, so that a window showing something else meanwhile (the splash) keeps
// drawing. Whoever shows it first makes the parts left.
class GradualView {
public:
    virtual ~GradualView() = default;

    // Calls `then` (while `context` lives) once the parts can be made without
    // being made again soon after: at once unless the view waits for its data.
    virtual void whenReady(QObject* context, std::function<void()> then) {
        (void)context;
        then();
    }

    // Makes the next part; false once every part is made.
    virtual bool makeNextPart() = 0;

    void makeRemainingParts() {
        while (makeNextPart()) {
        }
    }
};

} // namespace tolva
