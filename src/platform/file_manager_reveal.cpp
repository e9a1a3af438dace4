/*
 * Asks the desktop's file manager over D-Bus to show a path, and falls back to xdg-open when that
 * fails. Both public functions clean their path and differ only in the D-Bus method and in the
 * folder kept for the fallback. The answer arrives later through the event loop, so neither can
 * tell its caller how it went.
 */
#include "platform/file_manager_reveal.h"

#include "os/program_paths.h"
#include "os/tolva_logger.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

namespace tolva {

namespace {

void openWithXdgOpen(const QString& folder) {
    const std::optional<QString> opener = ProgramPaths::shared().resolve(QStringLiteral("xdg-open"));
    if (!opener) {
        qCWarning(TolvaLogger::general) << "No file manager answered and xdg-open is not installed";
        return;
    }
    if (!QProcess::startDetached(*opener, {folder})) {
        qCWarning(TolvaLogger::general) << "xdg-open could not be started";
    }
}

void askFileManager(const QString& method, const QString& path, const QString& fallbackFolder) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), method);
    call << QStringList{QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)} << QString();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openWithXdgOpen(fallbackFolder);
        return;
    }
    auto* const watcher =
        new QDBusPendingCallWatcher(bus.asyncCall(call, 3000), QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, fallbackFolder] {
        watcher->deleteLater();
        if (watcher->isError()) {
            openWithXdgOpen(fallbackFolder);
        }
    });
}

} // namespace

void revealInFileManager(const QString& path) {
    const QString clean = QDir::cleanPath(path);
    // The cleaning matters for the parent: "/a/b/" becomes "/a/b", whose folder is "/a"; with the
    // trailing slash it would be "/a/b" itself.
    askFileManager(QStringLiteral("ShowItems"), clean, QFileInfo(clean).absolutePath());
}

void showFolderInFileManager(const QString& folder) {
    const QString clean = QDir::cleanPath(folder);
    askFileManager(QStringLiteral("ShowFolders"), clean, clean);
}

} // namespace tolva
