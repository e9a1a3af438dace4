#pragma once

#include <QString>

namespace tolva {

// A notification for the desktop's notification server.
struct DesktopNotification {
    QString title;
    QString body;
    // Shown as the body's first line; left out when empty.
    QString subtitle;
    bool playsSound = true;
};

// Posts notifications to the desktop. Fire and forget: a missing server or a
// refusal is never reported back. GUI thread.
class NotificationPoster {
public:
    virtual ~NotificationPoster() = default;
    virtual void post(const DesktopNotification& notification) = 0;

    // The freedesktop notification server on the session bus.
    static NotificationPoster& freedesktop();
    // Posts nothing.
    static NotificationPoster& none();
};

} // namespace tolva
