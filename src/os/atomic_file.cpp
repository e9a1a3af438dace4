#include "os/atomic_file.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace tolva::AtomicFile {

std::expected<void, QString> write(const QString& path, const QByteArray& bytes) {
    return write(path, [&bytes](const PieceSink& sink) { return sink(bytes); });
}

std::expected<void, QString> write(const QString& path, const std::function<bool(const PieceSink&)>& produce) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    // Unbuffered, so a failing write (a full disk) is seen here: a buffered one
    // fails inside commit(), which replaces the target with the cut-off file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        return std::unexpected(QStringLiteral("cannot open %1 for writing: %2").arg(path, file.errorString()));
    }
    const bool written = produce([&file](QByteArrayView piece) {
        return file.write(piece.data(), piece.size()) == piece.size();
    });
    if (!written) {
        const QString error = file.errorString();
        file.cancelWriting();
        return std::unexpected(QStringLiteral("cannot write %1: %2").arg(path, error));
    }
    if (!file.commit()) {
        return std::unexpected(QStringLiteral("cannot replace %1: %2").arg(path, file.errorString()));
    }
    return {};
}

std::expected<std::optional<QByteArray>, QString> read(const QString& path) {
    QFile file(path);
    if (!file.exists()) {
        return std::optional<QByteArray>();
    }
    if (!file.open(QIODevice::ReadOnly)) {
        return std::unexpected(QStringLiteral("cannot open %1: %2").arg(path, file.errorString()));
    }
    return std::optional<QByteArray>(file.readAll());
}

std::expected<QString, QString> moveAside(const QString& path, const QString& reason,
                                          const QLoggingCategory& category) {
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    QString target = path + QStringLiteral(".unreadable-") + stamp;
    // Two failures within one second must not collide.
    for (int n = 2; QFileInfo::exists(target); ++n) {
        target = path + QStringLiteral(".unreadable-") + stamp + u'-' + QString::number(n);
    }
    if (!QFile::rename(path, target)) {
        qCCritical(category).noquote() << "Could not move aside unreadable file" << path << "(" << reason
                                       << "); it will not be overwritten";
        return std::unexpected(QStringLiteral("cannot move %1 aside").arg(path));
    }
    qCWarning(category).noquote() << "Moved unreadable file" << path << "to" << target << "(" << reason << ")";
    return target;
}

} // namespace tolva::AtomicFile
