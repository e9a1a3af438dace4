#pragma once

#include <QCoroTask>
#include <QObject>
#include <functional>

namespace tolva {

// Resumes once the event loop has delivered what was queued at low priority
// before the call. Widgets queue their window's next drawing so, and events of
// one priority come in the order queued: what follows the wait comes after the
// frame that shows what was changed before it. A zero timer is no such wait,
// the event loop may fire it before it delivers the queued drawing.
// On the application's thread, where the drawing is queued.
QCoro::Task<> afterQueuedDrawing();

// The same wait for code that is no coroutine: `then` runs after the queued
// drawing, unless `context` is gone by then.
void afterQueuedDrawing(QObject* context, std::function<void()> then);

} // namespace tolva
