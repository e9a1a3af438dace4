/*
 * Decides whether a working folder uses its own vault or the global one, and makes the folders and
 * the first note of the global vault. The choice rests on what exists on disk at the moment of the
 * call and nothing is cached, so a project vault that appears later is picked up by the next call.
 * Folders in a project's vault are made through FollowedFolders, those of the global vault
 * directly.
 */
#include "brain/brain_paths.h"

#include "core/confined_file.h"
#include "core/standardized_path.h"
#include "os/followed_folders.h"
#include "os/paths.h"
#include "os/tolva_logger.h"

#include <QDir>
#include <QFile>
#include <filesystem>
#include <system_error>

namespace tolva::BrainPaths {

const QString& workingMemoryNote() {
    static const QString note = QStringLiteral(
        "---\ntitle: Current Focus\ntype: working-memory\ntags: [focus]\n---\n\n# Current Focus\n\n"
        "_What you're working on right now. Tolva keeps this updated as you talk._\n\n## Open Loops\n");
    return note;
}

namespace {

bool somethingAt(const QString& path) {
    return ConfinedFile::itemExists(path);
}

} // namespace

QString globalVaultRoot() {
    return Paths::tolvaHome() + QStringLiteral("/vault");
}

std::optional<QString> projectTolvaDir(const QString& workingDirectory) {
    if (workingDirectory.isEmpty()) {
        return std::nullopt;
    }
    return standardizedPath(workingDirectory) + QStringLiteral("/.tolva");
}

// The comparison is of plain text, so the root must be spelled as vaultRoot() spells it. For
// "/work/app", the root "/work/app/.tolva/vault" gives "/work/app".
QString followedFolder(const QString& vaultRoot, const QString& workingDirectory) {
    const std::optional<QString> tolva = projectTolvaDir(workingDirectory);
    return tolva && vaultRoot == *tolva + QStringLiteral("/vault") ? standardizedPath(workingDirectory)
                                                                   : QString();
}

std::expected<void, QString> makeVaultFolder(const QString& folder, const QString& followed) {
    if (!followed.isEmpty()) {
        return FollowedFolders::makePath(followed, folder);
    }
    QDir().mkpath(folder); // a failure shows when the note does not open
    return {};
}

QString vaultRoot(const QString& workingDirectory) {
    if (const auto tolva = projectTolvaDir(workingDirectory)) {
        const QString project = *tolva + QStringLiteral("/vault");
        // A project that has no vault yet falls through to the global one; nothing is created
        // here.
        if (somethingAt(project)) {
            return project;
        }
    }
    return globalVaultRoot();
}

void ensureVaultScaffold() {
    const QString root = globalVaultRoot();
    for (const VaultFolder folder : allCases<VaultFolder>()) {
        const QString name = rawValue(folder);
        const QString path = root + u'/' + name;
        // The check is by name alone, so whatever already bears the folder's name is left as it
        // is.
        if (somethingAt(path)) {
            continue;
        }
        // With an error_code the call reports failure instead of throwing, so one folder that
        // cannot be made is logged and the rest are still tried. Missing parents, the vault root
        // among them, are made too.
        std::error_code error;
        std::filesystem::create_directories(QFile::encodeName(path).toStdString(), error);
        if (error) {
            qCCritical(TolvaLogger::brain, "Failed to create vault folder %s: %s", qUtf8Printable(name),
                       error.message().c_str());
        }
    }
    if (const QString index = root + QStringLiteral("/.index"); !somethingAt(index)) {
        QDir().mkpath(index);
    }
    const QString workingMemory = root + u'/' + rawValue(VaultFolder::workingMemory);
    const QString note = workingMemory + QStringLiteral("/Current.md");
    // Comes after the loop, which makes the WorkingMemory folder. A note that is already there
    // keeps its text; a failed write is not reported, and the next call tries again because the
    // note is still missing.
    if (!somethingAt(note)) {
        // Confined: a WorkingMemory folder that links elsewhere gets nothing written through it.
        (void)ConfinedFile::write(note, workingMemory, workingMemoryNote().toUtf8());
    }
}

} // namespace tolva::BrainPaths
