#include "core/confined_file.h"

#include "os/atomic_file.h"
#include "os/followed_folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace tolva::ConfinedFile {

bool isWithin(const QString& canonical, const QString& canonicalFolder) {
    if (canonical.isEmpty() || canonicalFolder.isEmpty()) {
        return false;
    }
    if (canonical == canonicalFolder) {
        return true;
    }
    const QString prefix = canonicalFolder.endsWith(u'/') ? canonicalFolder : canonicalFolder + u'/';
    return canonical.startsWith(prefix);
}

namespace {

QString canonicalOf(const QString& path) {
    return QFileInfo(path).canonicalFilePath();
}

} // namespace

std::optional<QString> decodeUtf8(const QByteArray& bytes) {
    // Stateless: a stateful decoder keeps a cut-off sequence for the next call and
    // reports no error for it.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder(bytes);
    return decoder.hasError() ? std::nullopt : std::optional(std::move(text));
}

bool itemExists(const QString& path) {
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

std::optional<QString> resolvedInside(const QString& path, const QString& folder) {
    const QString canonical = canonicalOf(path);
    const QString canonicalFolder = canonicalOf(folder);
    if (canonical.isEmpty() || canonical == canonicalFolder || !isWithin(canonical, canonicalFolder)) {
        return std::nullopt;
    }
    return canonical;
}

QString describe(ReadFailure failure) {
    switch (failure) {
    case ReadFailure::missing:
        return QStringLiteral("is missing, or a link that leads nowhere");
    case ReadFailure::outside:
        return QStringLiteral("leads outside its folder");
    case ReadFailure::notAFile:
        return QStringLiteral("is not a plain file");
    case ReadFailure::tooLarge:
        return QStringLiteral("is larger than %1 KB").arg(kMaxTextBytes / 1024);
    case ReadFailure::unreadable:
        return QStringLiteral("cannot be read");
    case ReadFailure::notUtf8:
        return QStringLiteral("is not valid UTF-8");
    }
    return QStringLiteral("cannot be read");
}

std::expected<QString, ReadFailure> readText(const QString& file, const QString& folder, qint64 maxBytes,
                                             const QString& root) {
    const QString canonical = canonicalOf(file);
    if (canonical.isEmpty()) {
        return std::unexpected(ReadFailure::missing);
    }
    const QString canonicalFolder = canonicalOf(folder);
    if (canonical == canonicalFolder || !isWithin(canonical, canonicalFolder) ||
        (!root.isEmpty() && !isWithin(canonical, canonicalOf(root)))) {
        return std::unexpected(ReadFailure::outside);
    }
    const QFileInfo info(canonical);
    if (!info.isFile()) {
        return std::unexpected(ReadFailure::notAFile);
    }
    if (info.size() > maxBytes) {
        return std::unexpected(ReadFailure::tooLarge);
    }
    QFile in(canonical);
    if (!in.open(QIODevice::ReadOnly)) {
        return std::unexpected(ReadFailure::unreadable);
    }
    // The file may have grown since it was measured.
    const QByteArray bytes = in.read(maxBytes + 1);
    if (in.error() != QFileDevice::NoError) {
        return std::unexpected(ReadFailure::unreadable);
    }
    if (bytes.size() > maxBytes) {
        return std::unexpected(ReadFailure::tooLarge);
    }
    auto text = decodeUtf8(bytes);
    if (!text) {
        return std::unexpected(ReadFailure::notUtf8);
    }
    return std::move(*text);
}

std::optional<QString> realLocationOnceMade(const QString& path) {
    QString current = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QStringList missing;
    while (!itemExists(current)) {
        const QFileInfo info(current);
        const QString parent = info.path();
        if (parent == current) {
            return std::nullopt;
        }
        missing.prepend(info.fileName());
        current = parent;
    }
    QString real = canonicalOf(current);
    if (real.isEmpty()) {
        // A link that leads nowhere: what would be made through it is unknown.
        return std::nullopt;
    }
    for (const QString& component : std::as_const(missing)) {
        real += (real.endsWith(u'/') ? QString() : QStringLiteral("/")) + component;
    }
    return real;
}

std::expected<void, QString> write(const QString& file, const QString& folder, const QByteArray& bytes,
                                   const QString& root) {
    const auto outsideRoot = [&root](const QString& path) {
        return !root.isEmpty() && !isWithin(canonicalOf(path), canonicalOf(root));
    };
    // Checked before anything is made: a folder made through a link out of the
    // root would already be a change outside it.
    if (itemExists(folder) && outsideRoot(folder)) {
        return std::unexpected(QStringLiteral("%1 lies outside %2").arg(folder, root));
    }
    const QString parent = QFileInfo(file).absolutePath();
    // Where the folders would really be is checked before any is made: a
    // missing folder under a link out would otherwise be made outside.
    const std::optional<QString> parentOnceMade = realLocationOnceMade(parent);
    const std::optional<QString> folderOnceMade = realLocationOnceMade(folder);
    if (!parentOnceMade || !folderOnceMade || !isWithin(*parentOnceMade, *folderOnceMade) ||
        (!root.isEmpty() && !isWithin(*parentOnceMade, realLocationOnceMade(root).value_or(QString())))) {
        return std::unexpected(
            QStringLiteral("%1 lies outside %2").arg(file, root.isEmpty() ? folder : root));
    }
    // The path as checked: ".." taken where the text says. A project's file never
    // makes the project folder itself: one the user removed stays removed.
    if (root.isEmpty()) {
        QDir().mkpath(QDir::cleanPath(parent));
    } else if (const auto made = FollowedFolders::makePath(root, QDir::cleanPath(parent)); !made) {
        return std::unexpected(made.error());
    }
    const QString canonicalFolder = canonicalOf(folder);
    if (!isWithin(canonicalOf(parent), canonicalFolder) || outsideRoot(parent)) {
        return std::unexpected(
            QStringLiteral("%1 lies outside %2").arg(file, root.isEmpty() ? folder : root));
    }
    if (QFileInfo(file).isSymLink()) {
        // The atomic write would replace the link's target.
        const QString target = canonicalOf(file);
        if (target.isEmpty() || target == canonicalFolder || !isWithin(target, canonicalFolder) ||
            outsideRoot(target)) {
            return std::unexpected(QStringLiteral("%1 links outside %2").arg(file, folder));
        }
    }
    return AtomicFile::write(file, bytes, root);
}

} // namespace tolva::ConfinedFile
