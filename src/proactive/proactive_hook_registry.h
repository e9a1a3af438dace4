#pragma once

#include "proactive/proactive_event.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QUuid>
#include <functional>
#include <optional>

namespace tolva {

// The hooks of each event type. A triggered event's matching hooks run in a later
// turn of the event loop, each on its own; the trigger returns at once. GUI thread.
class ProactiveHookRegistry final : public QObject {
    Q_OBJECT

public:
    using Handler = std::function<void(const ProactiveEvent&)>;

    struct HookRegistration {
        QUuid id;
        // None: every action of the type.
        std::optional<ProactiveEventAction> action;
        Handler handler;
    };

    using QObject::QObject;

    QUuid registerHook(ProactiveEventType type, std::optional<ProactiveEventAction> action, Handler handler);
    void unregister(const QUuid& id);
    // Picks the hooks that match now; later registrations do not see this event.
    void triggerHook(const ProactiveEvent& event);
    int totalHandlerCount() const;

private:
    QHash<ProactiveEventType, QList<HookRegistration>> handlers_;
};

} // namespace tolva
