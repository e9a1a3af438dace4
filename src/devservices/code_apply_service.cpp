/*
 * Resolves the path a block names to its real location in the project, saves the file's old bytes
 * under the block's id, writes the new text and marks the block applied; undo goes the other way
 * from the saved entry. Two hashes keyed by block id carry this, one for the state and one for the
 * earlier bytes. A failed apply or undo returns its message before the state is touched, so the
 * block keeps the state it had.
 */
#include "devservices/code_apply_service.h"

#include "core/confined_file.h"
#include "core/standardized_path.h"
#include "os/atomic_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <algorithm>

namespace tolva {

namespace {

QString refusal(const QString& filePath) {
    return QStringLiteral("Cannot apply to %1: it lies outside the project folder.").arg(filePath);
}

// Follows links, and is empty when nothing exists at the path; resolveTarget relies on that to
// notice a missing project folder.
QString realPath(const QString& path) {
    return QFileInfo(path).canonicalFilePath();
}

} // namespace

CodeApplyService::CodeApplyService(ProjectFolder projectFolder, QObject* parent)
    : QObject(parent), projectFolder_(std::move(projectFolder)) {}

std::expected<QString, QString> CodeApplyService::resolveTarget(const QString& filePath) const {
    const QString folder = projectFolder_ ? projectFolder_() : QString();
    if (folder.isEmpty()) {
        return std::unexpected(QStringLiteral("Cannot apply: no project folder is open."));
    }
    const QString realFolder = realPath(folder);
    if (realFolder.isEmpty() || !QFileInfo(realFolder).isDir()) {
        return std::unexpected(
            QStringLiteral("Cannot apply: the project folder %1 does not exist.").arg(folder));
    }
    if (filePath.trimmed().isEmpty()) {
        return std::unexpected(QStringLiteral("Cannot apply: the block names no file."));
    }
    // Lexical first, so ".." is taken where the path says and the folder checked
    // below is the one written.
    const QString lexical = standardizedPath(QDir(folder).absoluteFilePath(filePath));
    const QFileInfo file(lexical);
    // The parent is checked instead of the file, since the file, and even its folders, may not
    // exist yet. The last path component could still be a link, which is why it is looked at
    // separately further down.
    const std::optional<QString> parent = ConfinedFile::realLocationOnceMade(file.path());
    if (!parent || !ConfinedFile::isWithin(*parent, realFolder)) {
        return std::unexpected(refusal(filePath));
    }
    QString target = *parent + u'/' + file.fileName();
    if (!ConfinedFile::itemExists(file.path())) {
        // Its folders are made fresh: nothing there can be a link.
        return target;
    }
    const QFileInfo existing(target);
    if (existing.isSymLink()) {
        // Written through, never replaced: the link's target is the file.
        const auto inside = ConfinedFile::resolvedInside(target, realFolder);
        if (!inside) {
            return std::unexpected(refusal(filePath));
        }
        target = *inside;
    }
    // Tested after the link is followed, so a link that leads to a folder inside the project is
    // caught too.
    if (target == realFolder || QFileInfo(target).isDir()) {
        return std::unexpected(QStringLiteral("Cannot apply to %1: it is a folder.").arg(filePath));
    }
    return target;
}

std::expected<void, QString> CodeApplyService::apply(const QString& blockId, const QString& code,
                                                     const QString& filePath) {
    const auto target = resolveTarget(filePath);
    if (!target) {
        return std::unexpected(target.error());
    }
    // Kept as bytes, so a file in any encoding comes back exactly.
    if (const auto before = AtomicFile::read(*target); before && *before) {
        undoStack_.insert(blockId, UndoEntry{*target, **before});
    }
    const QString folder = QFileInfo(*target).path();
    if (!QDir().mkpath(folder)) {
        return std::unexpected(QStringLiteral("Failed to create directory: cannot create %1").arg(folder));
    }
    // Read before the write, so the mode the file had can be put back afterwards. A file that does
    // not exist yet gives no flags, and the restoring step is skipped.
    const QFile::Permissions permissions = QFile::permissions(*target);
    if (const auto written = AtomicFile::write(*target, code.toUtf8()); !written) {
        return std::unexpected(QStringLiteral("Failed to write file: ") + written.error());
    }
    if (permissions) {
        QFile::setPermissions(*target, permissions);
    }
    setState(blockId, ApplyState::applied);
    return {};
}

// Works from the recorded target alone: the path argument is ignored and the project folder is not
// asked for again. The entry is erased only after a successful write, so a failed undo can be
// tried again, while a second undo after a success finds nothing to restore.
std::expected<void, QString> CodeApplyService::undo(const QString& blockId, const QString&) {
    const auto entry = undoStack_.constFind(blockId);
    if (entry == undoStack_.cend()) {
        return std::unexpected(QStringLiteral("No undo data available for this block."));
    }
    // A reference into the hash entry, so it must not be used once the entry is erased.
    const QString& target = entry->target;
    // The folder apply wrote into may have been swapped for a link since.
    const QString folder = QFileInfo(target).path();
    // The recorded folder had its links resolved when apply ran, so any difference now means the
    // path leads elsewhere. A folder deleted since then has an empty real path and is refused here
    // as well.
    if (realPath(folder) != folder || QFileInfo(target).isSymLink()) {
        return std::unexpected(QStringLiteral("Failed to undo: %1 has been replaced by a link").arg(target));
    }
    const QFile::Permissions permissions = QFile::permissions(target);
    if (const auto written = AtomicFile::write(target, entry->bytes); !written) {
        return std::unexpected(QStringLiteral("Failed to undo: ") + written.error());
    }
    if (permissions) {
        QFile::setPermissions(target, permissions);
    }
    undoStack_.erase(entry);
    setState(blockId, ApplyState::pending);
    return {};
}

void CodeApplyService::reject(const QString& blockId) {
    setState(blockId, ApplyState::rejected);
}

int CodeApplyService::rejectedBlockCount() const {
    // Iterating a QHash yields its values, so this compares states and not block ids.
    return static_cast<int>(std::ranges::count(blockStates_, ApplyState::rejected));
}

void CodeApplyService::setState(const QString& blockId, ApplyState state) {
    blockStates_.insert(blockId, state);
    Q_EMIT blockStatesChanged();
}

QJsonObject CodeApplyService::encode(ApplyState state) {
    return QJsonObject{{rawValue(state), QJsonObject()}};
}

// Accepts an object with exactly one known state name as a key. {} counts 0 and {"applied": {},
// "rejected": {}} counts 2, and both fail; keys that name no state are not counted and do no harm.
Decoded<CodeApplyService::ApplyState> CodeApplyService::decode(const QJsonValue& value) {
    if (!value.isObject()) {
        return std::unexpected(DecodingError{{}, QStringLiteral("expected an object")});
    }
    const QJsonObject object = value.toObject();
    std::optional<ApplyState> found;
    int named = 0;
    for (const ApplyState state : allCases<ApplyState>()) {
        if (object.contains(rawValue(state))) {
            ++named;
            found = state;
        }
    }
    if (named != 1) {
        return std::unexpected(
            DecodingError{{}, QStringLiteral("Invalid number of keys found, expected one.")});
    }
    // Reading found is valid here because a count of one means the loop set it. The value must be
    // an object, so {"applied": true} fails, but what the object contains is not looked at.
    if (!object.value(rawValue(*found)).isObject()) {
        return std::unexpected(DecodingError{rawValue(*found), QStringLiteral("expected an object")});
    }
    return *found;
}

} // namespace tolva

#include "moc_code_apply_service.cpp"
