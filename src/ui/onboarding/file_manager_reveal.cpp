/*
 * Asks the desktop's file manager over D-Bus to show a path, and falls back to starting xdg-open
 * when that call gets no proper reply.
 */
#include "ui/onboarding/file_manager_reveal.h"

#include "os/program_paths.h"
#include "os/tolva_logger.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QUrl>

namespace tolva {

bool revealInFileManager(const QString& path) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes URIs, not paths, so a space is sent as %20.
    call << QStringList{QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)} << QString();
    // Blocks the calling thread for up to three seconds.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
    if (reply.type() == QDBusMessage::ReplyMessage) {
        return true;
    }
    const std::optional<QString> opener = ProgramPaths::shared().resolve(QStringLiteral("xdg-open"));
    if (!opener) {
        qCWarning(TolvaLogger::general) << "No file manager answered and xdg-open is not installed";
        return false;
    }
    // True means that xdg-open was started, not that a window appeared.
    return QProcess::startDetached(*opener, {path});
}

} // namespace tolva
