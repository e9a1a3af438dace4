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

// The same rules for a path as text and as the file system's bytes.
template<typename Path> Path joined(const Path& folder, const Path& name) {
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

template<typename Path> Path parentOf(const Path& path) {
    Path trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith('/')) {
        trimmed.chop(1);
    }
    const qsizetype slash = trimmed.lastIndexOf('/');
    if (slash < 0) {
        return Path();
    }
    return slash == 0 ? Path("/") : trimmed.left(slash);
}

} // namespace

QString join(const QString& folder, const QString& name) {
    return joined(folder, name);
}

QString parentFolder(const QString& path) {
    return parentOf(path);
}

bool createFile(const QString& parent, const QString& name) {
    if (name.isEmpty()) {
        return false;
    }
    // O_EXCL: an item already there, or a link of that name, is never opened.
    const int fd =
        ::open(native(join(parent, name)).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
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

bool deleteItem(const QByteArray& item) {
    struct stat status{};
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

std::optional<QString> renameRefusal(const QString& newName) {
    if (newName.contains(u'/') || newName.contains(QChar(u'\0'))) {
        return QStringLiteral("A name cannot contain \u201c/\u201d.");
    }
    if (newName == u"." || newName == u"..") {
        return QStringLiteral("\u201c%1\u201d is not a name an item can have.").arg(newName);
    }
    return std::nullopt;
}

bool renameItem(const QByteArray& item, const QString& newName) {
    if (newName.isEmpty() || renameRefusal(newName)) {
        return false;
    }
    const QByteArray destination = joined(parentOf(item), native(newName));
    // RENAME_NOREPLACE: an item of the new name, file or folder, stays as it is.
    return ::renameat2(AT_FDCWD, item.constData(), AT_FDCWD, destination.constData(), RENAME_NOREPLACE) == 0;
}

} // namespace tolva::FileTreeOperations
