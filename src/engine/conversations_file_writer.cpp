#include "engine/conversations_file_writer.h"

#include <QMutexLocker>
#include <QtConcurrent/QtConcurrentRun>
#include <utility>

namespace tolva {

ConversationsFileWriter::ConversationsFileWriter(QString path, QObject* parent)
    : QObject(parent), file_(std::move(path)) {
    // One thread: writes never overlap and run in the order they were handed over.
    worker_.setMaxThreadCount(1);
    connect(&loadingWatcher_, &QFutureWatcherBase::finished, this, &ConversationsFileWriter::loadFinished);
}

ConversationsFileWriter::~ConversationsFileWriter() {
    waitForWrites();
}

ConversationsFileWriter::Loaded ConversationsFileWriter::load() {
    waitForWrites();
    const QMutexLocker locker(&fileMutex_);
    return file_.load();
}

void ConversationsFileWriter::startLoad() {
    loading_ = QtConcurrent::run(&worker_, [this] {
        const QMutexLocker locker(&fileMutex_);
        return file_.load();
    });
    loadingWatcher_.setFuture(loading_);
}

std::optional<ConversationsFileWriter::Loaded> ConversationsFileWriter::takeLoaded() {
    if (!loading_.isValid()) {
        return std::nullopt;
    }
    loading_.waitForFinished();
    Loaded loaded = loading_.takeResult();
    loading_ = {};
    return loaded;
}

quint64 ConversationsFileWriter::save(QList<ListedConversation> snapshot) {
    const quint64 ticket = ++lastTicket_;
    bool jobWaiting = false;
    {
        const QMutexLocker locker(&pendingMutex_);
        // A waiting snapshot means a job is queued that has not taken it yet; it
        // will take this newer one instead. The one it replaces may hold the last
        // reference to a replaced file, so it goes with that job, on the worker.
        jobWaiting = pending_.has_value();
        if (jobWaiting) {
            superseded_.append(std::move(*pending_));
        }
        pending_ = std::move(snapshot);
        pendingTicket_ = ticket;
    }
    if (!jobWaiting) {
        worker_.start([this] { writeNewest(); });
    }
    return ticket;
}

void ConversationsFileWriter::waitForWrites() {
    worker_.waitForDone();
}

void ConversationsFileWriter::writeNewest() {
    // The snapshot is taken while the file is held, so a write never lands after a
    // newer one.
    const QMutexLocker writing(&fileMutex_);
    std::optional<QList<ListedConversation>> snapshot;
    QList<QList<ListedConversation>> superseded;
    quint64 ticket = 0;
    {
        const QMutexLocker locker(&pendingMutex_);
        snapshot.swap(pending_);
        superseded.swap(superseded_);
        ticket = pendingTicket_;
    }
    superseded.clear();
    if (!snapshot) {
        return;
    }
    // Left out here, off the GUI thread; the snapshot is copied only when there
    // is one to leave out.
    snapshot->removeIf(
        [](const ListedConversation& conversation) { return !ConversationList::isStored(conversation); });
    // A newer snapshot handed over meanwhile holds all this one would write, and
    // the owner waits for that one: this write gives way to it. Never twice in a
    // row, so saves that keep coming still land.
    ConversationsFile::GiveWay giveWay;
    if (!std::exchange(gaveWay_, false)) {
        giveWay = [this] {
            const QMutexLocker locker(&pendingMutex_);
            return pending_.has_value();
        };
    }
    const auto saved = file_.save(*snapshot, giveWay);
    if (!saved && saved.error().gaveWay) {
        // The job that takes the newer snapshot is queued behind this one.
        gaveWay_ = true;
        return;
    }
    QList<WrittenConversation> written;
    if (saved) {
        written.reserve(snapshot->size());
        for (qsizetype i = 0; i < snapshot->size() && i < saved->size(); ++i) {
            written.append({snapshot->at(i).id(), snapshot->at(i).revision(), saved->at(i)});
        }
    }
    const bool succeeded = saved.has_value();
    // The files the conversations lay in before this write. The owner's list
    // holds them until it takes in the new places, and the last reference to a
    // replaced file closes it, which makes the kernel free its pages and blocks:
    // tens of milliseconds for a long history. Kept here until then, they go on
    // the worker.
    QList<std::shared_ptr<const HeldFile>> earlierFiles;
    for (const ListedConversation& conversation : std::as_const(*snapshot)) {
        if (const auto& stored = conversation.stored();
            stored && stored->file && !earlierFiles.contains(stored->file)) {
            earlierFiles.append(stored->file);
        }
    }
    // Dropping the last reference to superseded data happens here, not on the GUI thread.
    snapshot.reset();
    QMetaObject::invokeMethod(
        this,
        [this, written = std::move(written), succeeded, ticket,
         earlierFiles = std::move(earlierFiles)]() mutable {
            writtenTicket_ = std::max(writtenTicket_, ticket);
            if (succeeded) {
                Q_EMIT conversationsWritten(written);
            }
            Q_EMIT saveFinished(succeeded);
            worker_.start([files = std::move(earlierFiles)]() mutable { files.clear(); });
        },
        Qt::QueuedConnection);
}

} // namespace tolva

#include "moc_conversations_file_writer.cpp"
