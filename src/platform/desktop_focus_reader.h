#pragma once

#include "platform/focus_filter_service.h"

#include <QDBusConnection>

namespace tolva {

// The Focus as a Linux desktop states it: do-not-disturb is on when GNOME's
// notification banners are off (org.gnome.desktop.notifications show-banners,
// read only where that schema is installed) or when the session's notification
// server reports itself Inhibited (as KDE's does). That switch names no kind, so
// it reads as `work`; the other kinds are never detected here.
class DesktopFocusReader final : public FocusStateReader {
public:
    static constexpr int kInhibitedTimeoutMs = 1000;

    explicit DesktopFocusReader(QDBusConnection bus = QDBusConnection::sessionBus());

    QCoro::Task<FocusMode> read() override;

    // Each source alone; none when it has nothing to say (no schema, no server,
    // no such property).
    static std::optional<bool> gnomeBannersHidden();
    static QCoro::Task<std::optional<bool>> notificationServerInhibited(QDBusConnection bus);

private:
    QDBusConnection bus_;
};

} // namespace tolva
