/*
 * Turns requests about the desktop, such as posting a notification, using the clipboard or opening
 * an address, into a text answer, with failures reported as text too. Opening something takes two
 * steps: plannedStarts names the program, its arguments and a sentence on what decides the
 * outcome, and run asks startToRun for the start to use and launches it detached. Addresses given
 * to either opening tool go through openerOf, so both describe them alike. The executors keep
 * references to the services they were registered with and hold no state of their own between
 * calls.
 */
#include "tools/exec/desktop_tools.h"

#include "core/graphemes.h"
#include "core/tolva_runtime.h"
#include "core/uuid_text.h"
#include "os/desktop_applications.h"
#include "os/paths.h"
#include "tools/exec/program_lookup.h"
#include "tools/exec/tool_arguments.h"
#include "tools/exec/tool_child.h"
#include "tools/exec/worker_task.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>
#include <QUuid>
#include <algorithm>

namespace tolva {

namespace {

// An address the desktop can hand to a handler: valid, with a scheme (a bare
// word would be opened as a file of the current folder).
bool isOpenableUrl(const QString& text) {
    // StrictMode rejects malformed text instead of repairing it, as the default tolerant mode
    // would. "notes.txt" parses as a valid relative URL with an empty scheme and is refused, while
    // "mailto:someone" passes.
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && !url.scheme().isEmpty();
}

} // namespace

// The arguments are checked before the settings, so a call without a title or body gets the error
// even where nothing would be posted.
QString SystemNotifyExecutor::run(const ToolArguments& arguments, const ToolContext&) const {
    const std::optional<QString> title = arguments.text(u"title");
    const std::optional<QString> body = arguments.text(u"body");
    if (!title || !body) {
        return QStringLiteral("Error: missing title or body");
    }
    // A setting without a stored value counts as true: an absent kAllowKey lets the notification
    // through and an absent kSoundKey lets it sound.
    const UserDefaults& defaults = services_.defaults;
    // The answer is the same when the settings or a headless run keep it back.
    if (defaults.boolean(kAllowKey).value_or(true) && !TolvaRuntime::isHeadless()) {
        services_.notifications.get().post({
            .title = *title,
            .body = *body,
            .subtitle = arguments.text(u"subtitle").value_or(QString()),
            .playsSound = defaults.boolean(kSoundKey).value_or(true),
        });
    }
    return QStringLiteral("Notification sent.");
}

QString ClipboardReadExecutor::run(const ToolArguments&, const ToolContext&) const {
    // An empty string cannot tell an empty clipboard from one that holds, say, an image, so the
    // answer names both possibilities instead of being blank.
    const QString text = desktop_.clipboardText();
    return text.isEmpty() ? QStringLiteral("(clipboard is empty or contains non-text data)") : text;
}

QString ClipboardWriteExecutor::run(const ToolArguments& arguments, const ToolContext&) const {
    const std::optional<QString> text = arguments.text(u"text");
    if (!text) {
        return QStringLiteral("Error: missing text");
    }
    if (!desktop_.setClipboardText(*text)) {
        return QStringLiteral("Error: the clipboard is not available");
    }
    // The count is of graphemes because QString::size counts UTF-16 units: a single emoji outside
    // the basic plane would be reported as 2 characters.
    return QStringLiteral("Copied %1 characters to clipboard.").arg(Graphemes::count(*text));
}

namespace {

QString invalidUrl() {
    return QStringLiteral("Error: invalid URL");
}

// coveredPath keeps the path as it was found, while canonicalPath has symbolic links resolved: if
// /usr/bin/tool links to /opt/tool, the two differ. canonicalFilePath gives an empty string for a
// file that does not exist, and the found path then takes its place so that the field is filled.
ProgramStart desktopStart(const QString& program, QStringList arguments, QString decidedBy) {
    const QString canonical = QFileInfo(program).canonicalFilePath();
    return ProgramStart{.program = program,
                        .arguments = std::move(arguments),
                        .decidedBy = std::move(decidedBy),
                        .coveredPath = program,
                        .canonicalPath = canonical.isEmpty() ? program : canonical};
}

// xdg-open with the address; what opens it is the desktop's choice.
ToolExecutor::Starts openerOf(const QString& url) {
    // The text of a failed lookup is passed on unchanged and becomes the planning error.
    const std::expected<QString, QString> opener = ProgramLookup::find(QStringLiteral("xdg-open"));
    if (!opener) {
        return std::unexpected(opener.error());
    }
    // Callers have already checked the address with isOpenableUrl, so the scheme in the sentence
    // is not empty. The address is the sole argument, which is why OpenURLExecutor::run can read
    // it back from position 0.
    return QList<ProgramStart>{desktopStart(
        *opener, {url},
        QStringLiteral("opens it with the desktop's handler for %1 addresses").arg(QUrl(url).scheme()))};
}

// The Exec line of a desktop entry's main group, as the entry writes it.
QString execLine(const QString& entry) {
    // The 1 MiB limit is checked before opening and bounds what is read. An empty result stands
    // for an entry that is too large, unreadable or without an Exec line in its main group, and
    // plannedStarts then words its sentence without the command.
    QFile file(entry);
    if (file.size() > 1024 * 1024 || !file.open(QIODevice::ReadOnly)) {
        return {};
    }
    // Other groups of an entry, such as its additional actions, can have Exec lines of their own.
    // Each group header sets this flag anew, so those lines are passed over.
    bool mainGroup = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(u'[')) {
            mainGroup = line == u"[Desktop Entry]";
        } else if (mainGroup && line.startsWith(QStringLiteral("Exec="))) {
            // 5 is the length of "Exec=", so "Exec=viewer %U" gives "viewer %U" with the field
            // code left as written. The first match ends the search.
            return line.mid(5);
        }
    }
    return {};
}

// "name" wins when both arguments are present. plannedStarts and run both ask here, so they agree
// on which name was meant.
std::optional<QString> appName(const ToolArguments& arguments) {
    return arguments.text(u"name") ? arguments.text(u"name") : arguments.text(u"name_or_bundle_id");
}

} // namespace

// The outer optional is filled on each path: a refusal is a Starts that holds the error text, not
// an absent plan.
std::optional<ToolExecutor::Starts> OpenURLExecutor::plannedStarts(const QJsonObject& arguments,
                                                                   const ToolContext&) const {
    const std::optional<QString> url = ToolArguments(arguments).text(u"url");
    if (!url || !isOpenableUrl(*url)) {
        return Starts(std::unexpected(invalidUrl()));
    }
    return openerOf(*url);
}

QString OpenURLExecutor::run(const ToolArguments& arguments, const ToolContext& context) const {
    const std::expected<ProgramStart, QString> start = startToRun(arguments.all(), context);
    if (!start) {
        return start.error();
    }
    // Success means that the opener was started. The child is detached, so whether a handler then
    // showed the address is not known here.
    if (const auto started = ToolChild::startDetached(start->program, start->arguments); !started) {
        return QStringLiteral("Error: xdg-open could not be started");
    }
    return QStringLiteral("Opened URL: ") + start->arguments.value(0);
}

std::optional<ToolExecutor::Starts> OpenAppExecutor::plannedStarts(const QJsonObject& arguments,
                                                                   const ToolContext&) const {
    const std::optional<QString> name = appName(ToolArguments(arguments));
    if (!name) {
        return Starts(std::unexpected(QStringLiteral("Error: missing name")));
    }
    // An address is tried before an application name. "Files" has no colon and goes straight to
    // the lookup, and a name with a colon that is no valid address, such as "My App: Beta", goes
    // there too.
    if (name->contains(u':') && isOpenableUrl(*name)) {
        return openerOf(*name);
    }
    // The entry is looked up before gio, so an unknown application is reported as such even where
    // gio is missing as well.
    const std::optional<QString> entry = DesktopApplications::find(*name);
    if (!entry) {
        return Starts(
            std::unexpected(QStringLiteral("Could not open '%1'. Make sure it's installed.").arg(*name)));
    }
    const std::expected<QString, QString> gio = ProgramLookup::find(QStringLiteral("gio"));
    if (!gio) {
        return Starts(std::unexpected(gio.error()));
    }
    const QString exec = execLine(*entry);
    // The entry path and the Exec line go in through one arg call, which does not scan inserted
    // text again, so a percent sign in either cannot be taken for a placeholder.
    return Starts(QList<ProgramStart>{
        desktopStart(*gio, {QStringLiteral("launch"), *entry},
                     exec.isEmpty() ? QStringLiteral("runs what the desktop entry %1 says").arg(*entry)
                                    : QStringLiteral("runs the desktop entry %1: %2").arg(*entry, exec))});
}

QString OpenAppExecutor::run(const ToolArguments& arguments, const ToolContext& context) const {
    // The name is read here too because the closing answer repeats it as the caller gave it, not
    // the entry path or program that was launched.
    const std::optional<QString> name = appName(arguments);
    if (!name) {
        return QStringLiteral("Error: missing name");
    }
    const std::expected<ProgramStart, QString> start = startToRun(arguments.all(), context);
    if (!start) {
        return start.error();
    }
    if (const auto started = ToolChild::startDetached(start->program, start->arguments); !started) {
        // The start may be xdg-open or gio, depending on the branch planned, so the message takes
        // the program's name from its path: /usr/bin/gio gives "gio".
        return QStringLiteral("Error: %1 could not be started").arg(QFileInfo(start->program).fileName());
    }
    return QStringLiteral("Opened: ") + *name;
}

QCoro::Task<QString> ScreenSnapshotExecutor::execute(QJsonObject, ToolContext) {
    const std::expected<QString, QString> folder = Paths::privateTemporary();
    if (!folder) {
        co_return QStringLiteral("Error: could not create image file (%1)").arg(folder.error());
    }
    // Eight characters of a fresh random UUID keep the names of successive screenshots apart, so
    // one does not overwrite another in the same folder.
    const QString path = *folder + QStringLiteral("/tolva-screenshot-") +
                         uuidText(QUuid::createUuid()).first(8) + QStringLiteral(".png");
    // The lambda copies the path and refers to the session directly, so it does not capture the
    // executor. It captures before it opens the file, so a failed capture leaves no empty PNG
    // behind.
    QCoro::Task<QString> snapshot = runOnWorker([&desktop = desktop_, path] {
        const std::expected<QImage, QString> image = desktop.captureScreen();
        if (!image) {
            return QStringLiteral("Error: could not capture screen (%1).").arg(image.error());
        }
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            return QStringLiteral("Error: could not create image file");
        }
        // A failed save may have written part of the image. remove() closes the file and deletes
        // it, so no broken PNG stays in the folder.
        if (!image->save(&file, "PNG")) {
            file.remove();
            return QStringLiteral("Error: could not write image");
        }
        return QStringLiteral("Screenshot saved to: ") + path;
    });
    co_return co_await snapshot;
}

QString WindowListExecutor::run(const ToolArguments&, const ToolContext&) const {
    // No value means that the list could not be read, which is an error; an empty list is an
    // ordinary answer. Windows without an owner are dropped after the limit was applied, so fewer
    // than kLimit lines can result even when more windows exist.
    const std::optional<QList<DesktopWindow>> windows = desktop_.windowsFrontToBack(kLimit);
    if (!windows) {
        return QStringLiteral("Error: could not get window list");
    }
    QStringList lines;
    for (const DesktopWindow& window : *windows) {
        if (!window.owner.isEmpty()) {
            lines.append(window.owner + QStringLiteral(": ") +
                         (window.title.isEmpty() ? QStringLiteral("(no title)") : window.title));
        }
    }
    return lines.isEmpty() ? QStringLiteral("No windows found.")
                           : QStringLiteral("Windows:\n") + lines.join(u'\n');
}

QString ScreenRecordExecutor::run(const ToolArguments& arguments, const ToolContext&) const {
    // The duration only fills in the suggested command. A missing value gives 5, 0 is raised to 1
    // and 300 is lowered to 60.
    const qint64 seconds = std::clamp<qint64>(arguments.wholeNumber(u"duration_seconds").value_or(5), 1, 60);
    return QStringLiteral(
               "Screen recording is not yet implemented in-app. To record the screen, use system_run "
               "with a command such as: ffmpeg -f x11grab -t %1 -i \"$DISPLAY\" /tmp/recording.mp4 "
               "(X11 only).")
        .arg(seconds);
}

QString WindowSnapshotExecutor::run(const ToolArguments& arguments, const ToolContext&) const {
    // The application's name is not looked up; its presence just selects the wording of the
    // answer.
    if (arguments.text(u"app_name")) {
        return QStringLiteral(
            "window_snapshot of a specific app is not yet implemented. Use screen_snapshot to "
            "capture the whole screen.");
    }
    return QStringLiteral("window_snapshot is not yet implemented. Use screen_snapshot to capture the whole "
                          "screen, and window_list to see available windows.");
}

QStringList registerDesktopTools(ToolRoutingTable& table, DesktopToolServices services) {
    // This unwraps the reference_wrapper once, so the executors below refer to the caller's
    // session itself and not to the by-value `services`, which ends with this call.
    DesktopSession& desktop = services.desktop;
    return table.addAll({
        {QStringLiteral("system_notify"), std::make_shared<SystemNotifyExecutor>(services)},
        {QStringLiteral("clipboard_read"), std::make_shared<ClipboardReadExecutor>(desktop)},
        {QStringLiteral("clipboard_write"), std::make_shared<ClipboardWriteExecutor>(desktop)},
        {QStringLiteral("open_url"), std::make_shared<OpenURLExecutor>()},
        {QStringLiteral("open_app"), std::make_shared<OpenAppExecutor>()},
        {QStringLiteral("screen_snapshot"), std::make_shared<ScreenSnapshotExecutor>(desktop)},
        {QStringLiteral("screen_record"), std::make_shared<ScreenRecordExecutor>()},
        {QStringLiteral("window_list"), std::make_shared<WindowListExecutor>(desktop)},
        {QStringLiteral("window_snapshot"), std::make_shared<WindowSnapshotExecutor>()},
    });
}

} // namespace tolva
