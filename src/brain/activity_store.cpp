/*
 * Keeps the log as one list with the newest entry in front and hands the whole list, not the
 * difference, to a background writer after each append. Because each write carries everything, a
 * skipped or failed one is made good by the next that succeeds. Changing the path first drains the
 * writer, then resets what was known of the old file, and only then reads the new one.
 */
#include "brain/activity_store.h"

#include "os/atomic_file.h"
#include "os/followed_folders.h"
#include "os/tolva_logger.h"

#include <QFileInfo>
#include <algorithm>

namespace tolva {

ActivityStore::ActivityStore(QObject* parent) : QObject(parent) {}

void ActivityStore::setPersistencePath(const std::optional<QString>& path) {
    // What was appended for the file before lands before it is read again.
    writer_.waitForWrites();
    // These three describe one file and change together, ahead of the early return, so that a
    // store without a path keeps no trace of the file before.
    persistencePath_ = path;
    unreadable_.forget();
    followedFolder_.clear();
    if (!path) {
        return;
    }
    // Goes up two levels: for /work/app/.tolva/activity.json the inner call gives /work/app/.tolva
    // and the outer one /work/app.
    followedFolder_ = QFileInfo(QFileInfo(*path).absolutePath()).absolutePath();
    AtomicFile::removeStaleTemporaries(*path, TolvaLogger::memory());
    const auto bytes = AtomicFile::read(*path);
    // Three cases: a read error becomes a decoding error, bytes are decoded, and a read that
    // succeeds without bytes counts as an empty log. Only the first two can end up as unreadable.
    const auto decoded =
        !bytes   ? Decoded<QList<ActivityEntry>>(std::unexpected(DecodingError{{}, bytes.error()}))
        : *bytes ? decodeActivityEntriesJson(**bytes)
                 : Decoded<QList<ActivityEntry>>(QList<ActivityEntry>());
    if (!decoded) {
        unreadable_.found(*path, decoded.error().description(), TolvaLogger::memory());
    }
    // A folder without a log of its own starts an empty one: the entries of the
    // folder before must not be written into this one's file.
    entries_ = decoded ? decoded->mid(0, kMaxInMemory) : QList<ActivityEntry>();
    Q_EMIT entriesChanged();
}

void ActivityStore::append(const ActivityEntry& entry) {
    append(QList<ActivityEntry>{entry});
}

void ActivityStore::append(const QList<ActivityEntry>& entries) {
    if (entries.isEmpty()) {
        return;
    }
    QList<ActivityEntry> kept;
    kept.reserve(std::min(kMaxInMemory, entries.size() + entries_.size()));
    // Walks the batch backwards, since it comes oldest first: appending [a, b, c] to [x, y] gives
    // [c, b, a, x, y]. A batch longer than the cap keeps its last 200 entries and pushes out all
    // the old ones.
    for (auto entry = entries.crbegin(); entry != entries.crend() && kept.size() < kMaxInMemory; ++entry) {
        kept.append(*entry);
    }
    for (const ActivityEntry& entry : std::as_const(entries_)) {
        if (kept.size() == kMaxInMemory) {
            break;
        }
        kept.append(entry);
    }
    entries_ = std::move(kept);
    Q_EMIT entriesChanged();
    // Emitted in the order things happened, also for entries the cap has already dropped. The list
    // is replaced before, so a slot that reads entries() sees the finished batch.
    for (const ActivityEntry& entry : entries) {
        Q_EMIT entryAppended(entry);
    }
    save();
}

void ActivityStore::save() {
    if (!persistencePath_) {
        return;
    }
    // Checked at each save, as the folder may go or come back while the store is in use. Nothing
    // is handed over for writing here, but the entries stay in memory and go out with the next
    // save that passes.
    if (!FollowedFolders::shared().check(followedFolder_)) {
        writer_.supersede(*persistencePath_);
        return;
    }
    if (!unreadable_.cleared(*persistencePath_, TolvaLogger::memory())) {
        writer_.supersede(*persistencePath_);
        qCWarning(TolvaLogger::memory,
                  "The activity log %s cannot be read or moved aside; it is not overwritten",
                  qUtf8Printable(*persistencePath_));
        return;
    }
    // A failed write leaves the log in memory; the next append writes it whole again.
    writer_.write(
        *persistencePath_,
        [entries = entries_]() -> std::expected<QByteArray, QString> {
            // Runs on the worker with its own captured list. An append in the meantime replaces
            // entries_ and leaves this one untouched.
            return encodeActivityEntriesJson(entries);
        },
        followedFolder_,
        [](const std::expected<void, QString>& written) {
            if (!written) {
                qCWarning(TolvaLogger::memory, "Failed to save the activity log: %s",
                          qUtf8Printable(written.error()));
            }
        });
}

void ActivityStore::waitForSaves() {
    writer_.waitForWrites();
}

} // namespace tolva

#include "moc_activity_store.cpp"
