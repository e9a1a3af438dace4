#include "platform/desktop_focus_reader.h"

#include <QCoroDBus>
#include <QDBusMessage>
#include <QDBusVariant>

#include <gio/gio.h>

namespace tolva {

namespace {

constexpr const char* kNotificationsSchema = "org.gnome.desktop.notifications";
constexpr const char* kShowBannersKey = "show-banners";

template <typename T>
struct GObjectDeleter {
    void operator()(T* object) const {
        if (object) {
            g_object_unref(object);
        }
    }
};

} // namespace

DesktopFocusReader::DesktopFocusReader(QDBusConnection bus) : bus_(std::move(bus)) {}

std::optional<bool> DesktopFocusReader::gnomeBannersHidden() {
    // GSettings aborts the process on a schema it does not know, so look first.
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source) {
        return std::nullopt;
    }
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, kNotificationsSchema, TRUE);
    if (!schema) {
        return std::nullopt;
    }
    const bool hasKey = g_settings_schema_has_key(schema, kShowBannersKey);
    g_settings_schema_unref(schema);
    if (!hasKey) {
        return std::nullopt;
    }
    const std::unique_ptr<GSettings, GObjectDeleter<GSettings>> settings(g_settings_new(kNotificationsSchema));
    return !g_settings_get_boolean(settings.get(), kShowBannersKey);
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
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        co_return std::nullopt;
    }
    const QVariant value = reply.arguments().first().value<QDBusVariant>().variant();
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
