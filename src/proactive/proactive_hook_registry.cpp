/*
 * Keeps hooks in one list per event type and runs the matching ones from the event loop.
 * Triggering copies each matching handler and the event into a zero-delay timer, so the lists may
 * change before those timers fire without affecting them.
 */
#include "proactive/proactive_hook_registry.h"

#include "os/tolva_logger.h"

#include <QPointer>
#include <QTimer>

namespace tolva {

QUuid ProactiveHookRegistry::registerHook(ProactiveEventType type, std::optional<ProactiveEventAction> action,
                                          Handler handler) {
    HookRegistration registration{QUuid::createUuid(), action, std::move(handler)};
    handlers_[type].append(registration);
    qCDebug(TolvaLogger::proactive, "Hook registered: %s.%s", qUtf8Printable(rawValue(type)),
            action ? qUtf8Printable(rawValue(*action)) : "*");
    return registration.id;
}

// An id does not tell its event type, so every list is searched; an unknown id changes nothing. A
// call that triggerHook() has already queued still runs.
void ProactiveHookRegistry::unregister(const QUuid& id) {
    for (QList<HookRegistration>& list : handlers_) {
        list.removeIf([&](const HookRegistration& registration) { return registration.id == id; });
    }
}

void ProactiveHookRegistry::triggerHook(const ProactiveEvent& event) {
    QList<Handler> matching;
    // A type with no hooks yields an empty list here and gains no entry in the map.
    for (const HookRegistration& registration : handlers_.value(event.type)) {
        if (!registration.action || *registration.action == event.action) {
            matching.append(registration.handler);
        }
    }
    if (matching.isEmpty()) {
        return;
    }
    qCDebug(TolvaLogger::proactive, "Triggering %lld hooks for %s.%s",
            static_cast<long long>(matching.size()), qUtf8Printable(rawValue(event.type)),
            qUtf8Printable(rawValue(event.action)));
    for (const Handler& handler : matching) {
        // One turn each, so a handler never waits for another.
        QTimer::singleShot(0, this, [handler, event] { handler(event); });
    }
}

int ProactiveHookRegistry::totalHandlerCount() const {
    int count = 0;
    for (const QList<HookRegistration>& list : handlers_) {
        count += static_cast<int>(list.size());
    }
    return count;
}

} // namespace tolva

#include "moc_proactive_hook_registry.cpp"
