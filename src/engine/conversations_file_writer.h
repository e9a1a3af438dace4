#pragma once

#include "core/conversations_file.h"
#include "core/listed_conversation.h"
#include "engine/conversation_list.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <expected>
#include <optional>

namespace tolva {

// Writes the conversations file off the GUI thread. save() hands over a snapshot
// (cheap: the lists are implicitly shared) and returns at once; a worker encodes
// the conversations that changed, copies the others' stored bytes and writes the
// file. Writes run one at a time and in order, and a snapshot still waiting for
// the worker is replaced by a newer one, so the file only ever moves forward. A
// write under way when a newer snapshot comes stops and leaves the file to it
// (but never two in a row). The owner's thread waits only in waitForWrites() and
// on destruction.
//
// A conversation without a message is never written: the file holds only
// conversations with something in them (one an older file still holds goes
// with the first save).
//
// The file keeps ConversationsFile's protection: an unreadable file is moved
// aside when loaded, and never written over.
class ConversationsFileWriter : public QObject {
    Q_OBJECT
public:
    explicit ConversationsFileWriter(QString path, QObject* parent = nullptr);
    // Waits for the snapshots handed over, so none is lost at shutdown.
    ~ConversationsFileWriter() override;

    const QString& path() const { return file_.path(); }

    using Loaded = std::expected<std::optional<QList<ListedConversation>>, ConversationsFile::Failure>;

    // Finds the stored conversations on the calling thread, after any write in
    // flight; their messages stay in the file until they are decoded.
    Loaded load();
    // The same on the worker, ahead of every write handed over after it: the
    // pass over a long history is not the owner's to wait for. loadFinished()
    // tells the owner's thread when the conversations are found.
    void startLoad();
    // What the load started found, once; waits for the worker while it is still
    // reading (at shutdown, before the last save). No value without a load started.
    std::optional<Loaded> takeLoaded();
    // Starts writing `snapshot` on the worker; its ticket, which hasWritten()
    // takes. Tickets grow with each snapshot handed over.
    quint64 save(QList<ListedConversation> snapshot);
    // The ticket of the last snapshot handed over; 0 before the first.
    quint64 lastTicket() const { return lastTicket_; }
    // Whether the write of the snapshot with `ticket`, or of a newer one that
    // took its place, has finished (written or failed), as the owner's thread
    // has heard by saveFinished.
    bool hasWritten(quint64 ticket) const { return writtenTicket_ >= ticket; }
    // Blocks until every snapshot handed over has been written (or has failed),
    // and until the files a write replaced, once the owner took in the new
    // places, have been let go of on the worker.
    void waitForWrites();

Q_SIGNALS:
    // On the owner's thread, once the load started has found the conversations
    // or failed (takeLoaded() then returns at once).
    void loadFinished();
    // On the owner's thread, once per write that ran to its end (one that gave way
    // to a newer snapshot tells nothing); a failure has been logged.
    void saveFinished(bool succeeded);
    // On the owner's thread before saveFinished, for a write that succeeded:
    // where each conversation handed over now lies.
    void conversationsWritten(const QList<tolva::WrittenConversation>& written);

private:
    // Runs on the worker: writes the newest snapshot, if one is still waiting.
    void writeNewest();

    // Held for each write and load, so the file is touched by one thread at a time.
    QMutex fileMutex_;
    ConversationsFile file_;
    QMutex pendingMutex_;
    std::optional<QList<ListedConversation>> pending_;
    quint64 pendingTicket_ = 0;
    // Worker only, under fileMutex_: the last write gave way to a newer snapshot.
    bool gaveWay_ = false;
    // Owner's thread only.
    quint64 lastTicket_ = 0;
    quint64 writtenTicket_ = 0;
    // Waiting snapshots a newer one replaced, let go of by the job that takes it.
    QList<QList<ListedConversation>> superseded_;
    // Owner's thread only: the load started, until its result is taken.
    QFuture<Loaded> loading_;
    QFutureWatcher<Loaded> loadingWatcher_;
    // Last, so it stops (after waiting) before the state its jobs use goes.
    QThreadPool worker_;
};

} // namespace tolva
