#pragma once

#include "os/desktop_notifications.h"
#include "os/desktop_session.h"
#include "os/user_defaults.h"
#include "tools/dispatch/tool_routing_table.h"
#include "tools/exec/synchronous_tool_executor.h"
#include "tools/tool_executor.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace tolva {

// What the desktop tools reach; each must outlive the table they serve.
struct DesktopToolServices {
    std::reference_wrapper<DesktopSession> desktop = DesktopSession::system();
    std::reference_wrapper<NotificationPoster> notifications = NotificationPoster::freedesktop();
    // Where the notification settings are stored.
    std::reference_wrapper<UserDefaults> defaults = UserDefaults::standard();
};

// system_notify: answers at once; the notification goes to the desktop unless the
// settings keep tools from posting or the process runs headless, and plays no
// sound where the settings say so.
class SystemNotifyExecutor final : public MainThreadToolExecutor {
public:
    inline static const QString kAllowKey = QStringLiteral("AllowSystemNotifications");
    inline static const QString kSoundKey = QStringLiteral("NotificationSoundEnabled");

    explicit SystemNotifyExecutor(DesktopToolServices services) : services_(services) {}
    QString run(const ToolArguments& arguments, const ToolContext& context) const override;

private:
    DesktopToolServices services_;
};

// clipboard_read and clipboard_write: the clipboard's plain text.
class ClipboardReadExecutor final : public MainThreadToolExecutor {
public:
    explicit ClipboardReadExecutor(DesktopSession& desktop) : desktop_(desktop) {}
    QString run(const ToolArguments& arguments, const ToolContext& context) const override;

private:
    DesktopSession& desktop_;
};

class ClipboardWriteExecutor final : public MainThreadToolExecutor {
public:
    explicit ClipboardWriteExecutor(DesktopSession& desktop) : desktop_(desktop) {}
    QString run(const ToolArguments& arguments, const ToolContext& context) const override;

private:
    DesktopSession& desktop_;
};

// open_url: hands an address with a scheme to the desktop's default handler
// (xdg-open), without waiting for it.
class OpenURLExecutor final : public SynchronousToolExecutor {
public:
    QString run(const ToolArguments& arguments, const ToolContext& context) const override;
    std::optional<Starts> plannedStarts(const QJsonObject& arguments,
                                        const ToolContext& context) const override;
};

// open_app: an address opens like open_url; any other name launches the
// application whose desktop entry it names (gio launch), whose Exec line the
// approval shows: the entry decides what runs.
class OpenAppExecutor final : public SynchronousToolExecutor {
public:
    QString run(const ToolArguments& arguments, const ToolContext& context) const override;
    std::optional<Starts> plannedStarts(const QJsonObject& arguments,
                                        const ToolContext& context) const override;
};

// screen_snapshot: the screen at its own size, as a PNG in the process's private
// temporary folder; captured and written on a worker thread.
class ScreenSnapshotExecutor final : public ToolExecutor {
public:
    explicit ScreenSnapshotExecutor(DesktopSession& desktop) : desktop_(desktop) {}
    QCoro::Task<QString> execute(QJsonObject arguments, ToolContext context) override;

private:
    DesktopSession& desktop_;
};

// window_list: the owner and title of up to 100 windows on screen, front to back.
class WindowListExecutor final : public MainThreadToolExecutor {
public:
    static constexpr qsizetype kLimit = 100;
    explicit WindowListExecutor(DesktopSession& desktop) : desktop_(desktop) {}
    QString run(const ToolArguments& arguments, const ToolContext& context) const override;

private:
    DesktopSession& desktop_;
};

// screen_record and window_snapshot capture nothing: they say what to use instead.
class ScreenRecordExecutor final : public SynchronousToolExecutor {
public:
    QString run(const ToolArguments& arguments, const ToolContext& context) const override;
};

class WindowSnapshotExecutor final : public SynchronousToolExecutor {
public:
    QString run(const ToolArguments& arguments, const ToolContext& context) const override;
};

// Serves system_notify, clipboard_read, clipboard_write, open_url, open_app,
// screen_snapshot, screen_record, window_list and window_snapshot in `table`.
// Gives the names that were already served and so kept their executors.
QStringList registerDesktopTools(ToolRoutingTable& table, DesktopToolServices services);

} // namespace tolva
