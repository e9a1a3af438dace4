#include "tools/exec/backup_file_executor.h"

#include "core/confined_file.h"
#include "tools/exec/tool_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <expected>

#include <stdio.h>
#include <unistd.h>

namespace tolva {

namespace {

using Outcome = std::expected<void, QString>;

QString describe(int error) {
    return qt_error_string(error);
}

// `inner` is `outer` or lies below it (both canonical).
bool isWithinOrSame(const QString& inner, const QString& outer) {
    return inner == outer || inner.startsWith(outer.endsWith(u'/') ? outer : outer + u'/');
}

// The canonical form of a path that may not exist yet: its folder's canonical path
// and its own name.
QString canonicalTarget(const QString& path) {
    const QFileInfo info(path);
    if (info.exists() && !info.isSymLink()) {
        return info.canonicalFilePath();
    }
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return folder.isEmpty() ? QString() : folder + u'/' + info.fileName();
}

Outcome copyItem(const QString& source, const QString& target, bool followLink);

Outcome copyLink(const QString& source, const QString& target) {
    const QByteArray from = QFile::encodeName(source);
    std::vector<char> buffer(4096);
    const ssize_t length = ::readlink(from.constData(), buffer.data(), buffer.size());
    if (length < 0) {
        return std::unexpected(describe(errno));
    }
    const std::string linkTarget(buffer.data(), static_cast<std::size_t>(length));
    if (::symlink(linkTarget.c_str(), QFile::encodeName(target).constData()) != 0) {
        return std::unexpected(describe(errno));
    }
    return {};
}

Outcome copyFolder(const QString& source, const QString& target) {
    if (!QDir().mkdir(target)) {
        return std::unexpected(QStringLiteral("cannot create the folder '%1'").arg(target));
    }
    const QStringList names =
        QDir(source).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString& name : names) {
        if (auto copied = copyItem(source + u'/' + name, target + u'/' + name, false); !copied) {
            return copied;
        }
    }
    QFile::setPermissions(target, QFileInfo(source).permissions());
    return {};
}

Outcome copyItem(const QString& source, const QString& target, bool followLink) {
    const QFileInfo info(source);
    if (info.isSymLink() && !followLink) {
        return copyLink(source, target);
    }
    if (info.isDir()) {
        return copyFolder(source, target);
    }
    QFile file(source);
    if (!file.copy(target)) {
        return std::unexpected(QStringLiteral("cannot copy '%1' to '%2'").arg(source, target));
    }
    return {};
}

void removeItem(const QString& path) {
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink()) {
        QDir(path).removeRecursively();
    } else {
        QFile::remove(path);
    }
}

Outcome renameItem(const QString& from, const QString& to) {
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) {
        return std::unexpected(describe(errno));
    }
    return {};
}

// A name beside `path` that nothing uses.
QString sibling(const QString& path, const QString& purpose) {
    return path + u'.' + purpose + u'-' + QUuid::createUuid().toString(QUuid::Id128).left(12);
}

// Puts `fresh` in the place of `backup`, moving an earlier item there aside first
// and removing it only once `fresh` is in place.
Outcome replaceBackup(const QString& fresh, const QString& backup) {
    if (!ConfinedFile::itemExists(backup)) {
        return renameItem(fresh, backup);
    }
    const QString aside = sibling(backup, QStringLiteral("old"));
    if (auto moved = renameItem(backup, aside); !moved) {
        return moved;
    }
    if (auto placed = renameItem(fresh, backup); !placed) {
        renameItem(aside, backup);
        return placed;
    }
    removeItem(aside);
    return {};
}

} // namespace

QString BackupFileExecutor::run(const ToolArguments& arguments, const ToolContext& context) const {
    const std::optional<QString> path = arguments.text(u"path");
    if (!path) {
        return QStringLiteral("Error: missing path");
    }
    const QString suffix = arguments.text(u"suffix").value_or(QStringLiteral(".bak"));
    const QString source = ToolPaths::resolvePath(*path, context.workingDirectory);
    if (suffix.isEmpty()) {
        return QStringLiteral("Error: the suffix is empty, so the backup would be '%1' itself").arg(source);
    }
    const QFileInfo sourceInfo(source);
    if (!sourceInfo.exists()) {
        return QStringLiteral("Error: nothing to back up at '%1'").arg(source);
    }
    const QString backup = source + suffix;
    const QString canonicalSource = sourceInfo.canonicalFilePath();
    const QString canonicalBackup = canonicalTarget(backup);
    if (canonicalBackup.isEmpty()) {
        return QStringLiteral("Error: the folder of '%1' does not exist").arg(backup);
    }
    if (isWithinOrSame(canonicalSource, canonicalBackup)) {
        return QStringLiteral("Error: the backup '%1' would replace the source or a folder that holds it").arg(backup);
    }
    if (sourceInfo.isDir() && isWithinOrSame(canonicalBackup, canonicalSource)) {
        return QStringLiteral("Error: the backup '%1' would lie inside the folder it copies").arg(backup);
    }

    const QString fresh = sibling(backup, QStringLiteral("partial"));
    if (auto copied = copyItem(source, fresh, true); !copied) {
        removeItem(fresh);
        return QStringLiteral("Error: ") + copied.error();
    }
    if (auto placed = replaceBackup(fresh, backup); !placed) {
        removeItem(fresh);
        return QStringLiteral("Error: ") + placed.error();
    }
    return QStringLiteral("Backed up to %1").arg(backup);
}

} // namespace tolva
