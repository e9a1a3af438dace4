/*
 * Tells whether the desktop holds notifications back, as a focus mode. The GNOME setting is read
 * first; unless it says banners are hidden, the notification server is asked over D-Bus. A yes
 * from either means work, while a no and a missing answer both end as none.
 */
#include "platform/desktop_focus_reader.h"

#include "platform/gnome_settings.h"

#include <QCoroDBus>
#include <QDBusMessage>
#include <QDBusVariant>

namespace tolva {

namespace {

constexpr const char* kNotificationsSchema = "org.gnome.desktop.notifications";
constexpr const char* kShowBannersKey = "show-banners";

} // namespace

DesktopFocusReader::DesktopFocusReader(QDBusConnection bus) : bus_(std::move(bus)) {}

std::optional<bool> DesktopFocusReader::gnomeBannersHidden() {
    const std::optional<bool> shown = GnomeSettings::boolean(kNotificationsSchema, kShowBannersKey);
    // The setting says banners are shown, the answer that they are hidden, hence the negation; an
    // unreadable setting stays without a value.
    return shown ? std::optional(!*shown) : std::nullopt;
}

QCoro::Task<std::optional<bool>> DesktopFocusReader::notificationServerInhibited(QDBusConnection bus) {
    if (!bus.isConnected()) {
        co_return std::nullopt;
    }
    QDBusMessage get = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QStringLiteral("org.freedesktop.Notifications") << QStringLiteral("Inhibited");
    const QDBusMessage reply = co_await bus.asyncCall(get, kInhibitedTimeoutMs);
    // An error reply, such as for a timeout or a property the server does not have, counts as
    // unknown, not as "not inhibited".
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        co_return std::nullopt;
    }
    const QVariant value = reply.arguments().first().value<QDBusVariant>().variant();
    // Checked first because toBool() would also convert other types, such as a number.
    if (value.typeId() != QMetaType::Bool) {
        co_return std::nullopt;
    }
    co_return value.toBool();
}

QCoro::Task<FocusMode> DesktopFocusReader::read() {
    if (gnomeBannersHidden().value_or(false)) {
        co_return FocusMode::work;
    }
    // A copy: the reader may be gone when the answer comes.
    const QDBusConnection bus = bus_;
    const bool inhibited = (co_await notificationServerInhibited(bus)).value_or(false);
    co_return inhibited ? FocusMode::work : FocusMode::none;
}

} // namespace tolva
