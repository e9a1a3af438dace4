/*
 * Answers a backup call in stages: both paths are settled and judged, overlaps between them are
 * refused, and then the source is copied under a temporary name and renamed into place. After the
 * checks the work goes through held folders and item names, while the path texts serve the
 * messages. Helpers hand failures up as an Outcome whose text run() prefixes with "Error: ",
 * whereas refusals from JudgedPlaces are returned as they come.
 */
#include "tools/exec/backup_file_executor.h"

#include "os/held_items.h"
#include "tools/exec/judged_places.h"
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
    // The slash keeps a mere common prefix from matching: "/w/ab" is not within "/w/a", but
    // "/w/a/b" is. The root already ends in one, and a second would match nothing.
    return inner == outer || inner.startsWith(outer.endsWith(u'/') ? outer : outer + u'/');
}

// The item `name` of `folder`, and where it lies for the answer.
struct BackupSource {
    JudgedPlaces::Parent at;
    QString path;
};

Outcome renameItem(const HeldFolder& folder, const QString& from, const QString& to) {
    if (const auto renamed = HeldItems::rename(folder, from, folder, to); !renamed) {
        return std::unexpected(describe(renamed.error()));
    }
    return {};
}

// Hands back no outcome, so a leftover that cannot be removed does not change the answer.
void removeItem(const HeldFolder& folder, const QString& name) {
    HeldItems::remove(folder, name, HeldItems::Removal::wholeTree);
}

// A name beside `name` that nothing uses.
QString sibling(const QString& name, const QString& purpose) {
    // For "a.txt.bak" and "partial" this gives "a.txt.bak.partial-" and 12 hexadecimal digits of a
    // random id.
    return name + u'.' + purpose + u'-' + QUuid::createUuid().toString(QUuid::Id128).left(12);
}

// Puts `fresh` in the place of the backup, moving an earlier item there aside
// first and removing it only once `fresh` is in place.
Outcome replaceBackup(const HeldFolder& folder, const QString& fresh, const QString& backup) {
    if (!HeldItems::status(folder, backup)) {
        return renameItem(folder, fresh, backup);
    }
    // A plain rename cannot replace a folder that still holds items, so the earlier backup has to
    // leave its name first.
    const QString aside = sibling(backup, QStringLiteral("old"));
    if (auto moved = renameItem(folder, backup, aside); !moved) {
        return moved;
    }
    // On failure the earlier backup gets its name back, and the error returned is that of the
    // failed placing, not of the way back.
    if (auto placed = renameItem(folder, fresh, backup); !placed) {
        renameItem(folder, aside, backup);
        return placed;
    }
    removeItem(folder, aside);
    return {};
}

// Writes to `fresh` but names `backup` in the error, since the temporary name would mean nothing
// to the caller.
Outcome copyItem(const BackupSource& source, const HeldFolder& folder, const QString& fresh,
                 const QString& backup) {
    const auto copied = HeldItems::copy(source.at.folder, source.at.name, folder, fresh);
    if (copied) {
        return {};
    }
    const HeldItems::CopyFailure& failure = copied.error();
    // With the source "/w/src" and the failed item "a/b.txt" the message names "/w/src/a/b.txt";
    // an empty item stands for the source itself.
    const QString from = failure.item.isEmpty() ? source.path : source.path + u'/' + failure.item;
    if (failure.kind == HeldItems::CopyFailure::notCopied) {
        return std::unexpected(QStringLiteral("'%1' is neither a file, a folder nor a link").arg(from));
    }
    return std::unexpected(
        QStringLiteral("cannot copy '%1' to '%2': %3").arg(from, backup, describe(failure.error)));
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
    const auto sourcePlace = JudgedPlaces::find(context, source);
    if (!sourcePlace) {
        return sourcePlace.error();
    }
    const QString backup = source + suffix;
    // Judged separately from the source, since the suffix makes it another path and may even lead
    // to another folder.
    const auto backupPlace = JudgedPlaces::find(context, backup, OpenedPlace::Reach::item);
    if (!backupPlace) {
        return backupPlace.error();
    }
    auto sourceAt = JudgedPlaces::parent(*sourcePlace, false);
    // A missing parent folder is turned into ENOENT, so it gets the same answer as a missing item.
    const auto sourceStatus = sourceAt ? HeldItems::status(sourceAt->folder, sourceAt->name)
                                       : std::expected<struct stat, int>(std::unexpected(ENOENT));
    if (!sourceStatus) {
        return QStringLiteral("Error: nothing to back up at '%1'").arg(source);
    }
    auto backupAt = JudgedPlaces::parent(*backupPlace, false);
    if (!backupAt) {
        return QStringLiteral("Error: the folder of '%1' does not exist").arg(backup);
    }
    // The overlap checks compare the real paths, as the texts could differ for one and the same
    // place.
    const QString& canonicalSource = sourcePlace->real;
    const QString& canonicalBackup = backupPlace->real;
    // A suffix of "/.." on "/w/a" leads to "/w"; putting the copy there would move the source away
    // together with its folder.
    if (isWithinOrSame(canonicalSource, canonicalBackup)) {
        return QStringLiteral("Error: the backup '%1' would replace the source or a folder that holds it")
            .arg(backup);
    }
    // A folder "/w/a" with the suffix "/old" would be copied into "/w/a/old", and so into the tree
    // being read.
    if (S_ISDIR(sourceStatus->st_mode) && isWithinOrSame(canonicalBackup, canonicalSource)) {
        return QStringLiteral("Error: the backup '%1' would lie inside the folder it copies").arg(backup);
    }

    // Takes over the held source folder, so `sourceAt` must not be used below.
    const BackupSource from{*std::move(sourceAt), source};
    const HeldFolder& folder = backupAt->folder;
    // Placed in the backup's own folder, so that putting it in place is a rename there and not a
    // second copy.
    const QString fresh = sibling(backupAt->name, QStringLiteral("partial"));
    // A failed copy may have written part of a tree, which is removed before answering; an earlier
    // backup has not been touched yet.
    if (auto copied = copyItem(from, folder, fresh, backup); !copied) {
        removeItem(folder, fresh);
        return QStringLiteral("Error: ") + copied.error();
    }
    // The finished copy still has its temporary name when this fails, and is removed as well.
    if (auto placed = replaceBackup(folder, fresh, backupAt->name); !placed) {
        removeItem(folder, fresh);
        return QStringLiteral("Error: ") + placed.error();
    }
    return QStringLiteral("Backed up to %1").arg(backup);
}

} // namespace tolva
