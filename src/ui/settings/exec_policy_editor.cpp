#include "ui/settings/exec_policy_editor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tolva {

namespace {

constexpr QFileDevice::Permissions kOwnerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions kOwnerOnlyFolder = kOwnerOnlyFile | QFileDevice::ExeOwner;
constexpr QFileDevice::Permissions kGroupAndOthers = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                                     QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                     QFileDevice::WriteOther | QFileDevice::ExeOther;

// The policy decides what runs under this user's name: nobody else may list,
// replace or read it.
std::optional<QString> closeFolder(const QString& folder) {
    if (!QDir().mkpath(folder)) {
        return QStringLiteral("cannot create %1").arg(folder);
    }
    const QFileInfo info(folder);
    if (info.isSymLink() || !info.isDir()) {
        return QStringLiteral("%1 is not a folder").arg(folder);
    }
    if ((info.permissions() & kGroupAndOthers) != 0 && !QFile::setPermissions(folder, kOwnerOnlyFolder)) {
        return QStringLiteral("cannot restrict %1").arg(folder);
    }
    return std::nullopt;
}

// A file made from nothing would take the process's default mode; this one is
// born private, and the atomic save that follows keeps the mode of the file it
// replaces.
void createPrivately(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly, kOwnerOnlyFile)) {
        file.write(bytes);
    }
}

} // namespace

ExecPolicyEdit editExecPolicy(const QString& path, const std::function<void(ExecApprovalsConfig&)>& change) {
    ExecPolicyEdit edit{ExecApprovalsStorage::load(path), std::nullopt};
    change(edit.config);
    edit.config.version = 1;
    if (const auto closed = closeFolder(QFileInfo(path).absolutePath())) {
        edit.error = *closed;
        return edit;
    }
    const QByteArray bytes = ExecApprovalsStorage::encode(edit.config);
    createPrivately(path, bytes);
    if (const auto saved = ExecApprovalsStorage::save(edit.config, path); !saved) {
        edit.error = saved.error();
        return edit;
    }
    // A file moved aside was replaced by a new one, made with the default mode.
    if ((QFileInfo(path).permissions() & kGroupAndOthers) != 0) {
        QFile::setPermissions(path, kOwnerOnlyFile);
    }
    return edit;
}

} // namespace tolva
