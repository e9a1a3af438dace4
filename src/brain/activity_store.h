#pragma once

#include "brain/activity_entry.h"
#include "os/background_file_writer.h"
#include "os/unreadable_file.h"

#include <QList>
#include <QObject>
#include <QString>
#include <optional>

namespace tolva {

// The log of what the agent did, newest first and bounded, mirrored to the
// current project's activity.json. GUI thread only; the file is encoded and
// written on a worker of the store's own, in order, so a run's every tool
// result does not hold the GUI thread for a rewrite of the whole log.
//
// Pointing it at a file that is missing starts an empty log, so one project's
// entries never reach another's file. A file that exists but cannot be read or
// decoded is moved aside, so the next append cannot replace what it held, and
// the log starts empty as well. A log kept at <folder>/.tolva/activity.json
// never makes <folder>: while it is gone the log lives in memory only.
class ActivityStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<tolva::ActivityEntry> entries READ entries NOTIFY entriesChanged)

public:
    static constexpr qsizetype kMaxInMemory = 200;

    explicit ActivityStore(QObject* parent = nullptr);

    const QList<ActivityEntry>& entries() const { return entries_; }
    qsizetype maxInMemory() const { return kMaxInMemory; }
    const std::optional<QString>& persistencePath() const { return persistencePath_; }

    // Points the store at a file (none: memory only, the entries kept) and takes
    // the file's first entries, none when it is missing or unreadable. Writes
    // nothing; waits for the writes handed over before.
    void setPersistencePath(const std::optional<QString>& path);
    // Puts the entry first, drops what exceeds the cap and rewrites the file.
    void append(const ActivityEntry& entry);
    // The same for entries in the order they happened, the last first, with
    // one rewrite for them all.
    void append(const QList<ActivityEntry>& entries);
    // Returns once every change made so far is in the file.
    void waitForSaves();

Q_SIGNALS:
    void entriesChanged();
    // Only for an appended entry: a reload or a trim of the list is none.
    void entryAppended(const tolva::ActivityEntry& entry);

private:
    void save();

    QList<ActivityEntry> entries_;
    std::optional<QString> persistencePath_;
    // The folder the file's .tolva folder is in: the project.
    QString followedFolder_;
    // The file at persistencePath_ when it could not be used, while it is still there.
    UnreadableFile unreadable_;
    // Last: going first, it waits for the writes handed over.
    BackgroundFileWriter writer_;
};

} // namespace tolva
