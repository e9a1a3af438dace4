#include "ui/panels/file_tree_operations.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace tolva::FileTreeOperations {

namespace {

QByteArray native(const QString& path) {
    return QFile::encodeName(path);
}

} // namespace

QString join(const QString& folder, const QString& name) {
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

QString parentFolder(const QString& path) {
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(u'/')) {
        trimmed.chop(1);
    }
    const qsizetype slash = trimmed.lastIndexOf(u'/');
    if (slash < 0) {
        return QString();
    }
    return slash == 0 ? QStringLiteral("/") : trimmed.left(slash);
}

bool createFile(const QString& parent, const QString& name) {
    if (name.isEmpty()) {
        return false;
    }
    // O_EXCL: an item already there, or a link of that name, is never opened.
    const int fd = ::open(native(join(parent, name)).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    return true;
}

bool createFolder(const QString& parent, const QString& name) {
    if (name.isEmpty()) {
        return false;
    }
    std::error_code error;
    const std::filesystem::path target(native(join(parent, name)).toStdString());
    std::filesystem::create_directories(target, error);
    return !error && std::filesystem::is_directory(target, error);
}

bool deleteItem(const QString& path) {
    const QByteArray item = native(path);
    struct stat status {};
    if (::lstat(item.constData(), &status) != 0) {
        return false;
    }
    if (!S_ISDIR(status.st_mode)) {
        // A link (to a folder too) or a file: the entry itself goes.
        return ::unlink(item.constData()) == 0;
    }
    // remove_all looks at each entry without following it, so a link inside
    // is removed as a link and what it points at stays.
    std::error_code error;
    std::filesystem::remove_all(std::filesystem::path(item.toStdString()), error);
    return !error;
}

bool renameItem(const QString& path, const QString& newName) {
    if (newName.isEmpty()) {
        return false;
    }
    const QString destination = join(parentFolder(path), newName);
    // RENAME_NOREPLACE: an item of the new name, file or folder, stays as it is.
    return ::renameat2(AT_FDCWD, native(path).constData(), AT_FDCWD, native(destination).constData(),
                       RENAME_NOREPLACE) == 0;
}

} // namespace tolva::FileTreeOperations
