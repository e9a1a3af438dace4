/*
 * Runs whole-file writes on one pool thread and passes their results back to the thread that made
 * the writer. Writes and supersessions of a path draw rising tickets, which decide whether a job
 * is still written and whether its result is still told. mutex_ guards the path states for short
 * moments, while fileLock_ spans a file write; where both are held, fileLock_ is taken first.
 */
#include "os/background_file_writer.h"

#include "os/atomic_file.h"

#include <QMutexLocker>

namespace tolva {

BackgroundFileWriter::BackgroundFileWriter() {
    // One thread, so the writes of a path keep their order; it stays, as each
    // write would otherwise pay for a new one.
    pool_.setMaxThreadCount(1);
    pool_.setExpiryTimeout(-1);
}

BackgroundFileWriter::~BackgroundFileWriter() {
    // Queued runs use this object, so they must end before its members go. Results still waiting
    // in the event loop are then dropped with receiver_.
    waitForWrites();
    receiver_.reset();
}

void BackgroundFileWriter::write(const QString& path, Encode encode, const QString& followed,
                                 Written written) {
    {
        const QMutexLocker lock(&mutex_);
        PathState& state = paths_[path];
        const bool queued = state.pending.has_value();
        // If tickets 1, 2 and 3 arrive before the worker starts, one run is queued and it writes
        // only 3.
        state.pending = Job{++state.issued, std::move(encode), followed, std::move(written)};
        if (queued) {
            return; // the run already queued for the path takes this content
        }
    }
    pool_.start([this, path] { writeNext(path); });
}

void BackgroundFileWriter::writeNext(const QString& path) {
    std::optional<Job> job;
    {
        const QMutexLocker lock(&mutex_);
        job = std::exchange(paths_[path].pending, std::nullopt);
    }
    if (!job) {
        return; // a write at once took it
    }
    // Encoded with no lock held, so callers of write() and writeNow() do not wait for it.
    const std::expected<QByteArray, QString> bytes = job->encode();
    const QMutexLocker file(&fileLock_);
    {
        const QMutexLocker lock(&mutex_);
        PathState& state = paths_[path];
        // If writeNow() takes ticket 5 and sets `started` to 5 while ticket 4 is being encoded, 4
        // stops here.
        if (job->ticket <= state.started) {
            return; // superseded while it was encoded
        }
        state.started = job->ticket;
    }
    const std::expected<void, QString> result =
        bytes ? AtomicFile::write(path, *bytes, job->followed)
              : std::expected<void, QString>(std::unexpected(bytes.error()));
    QMetaObject::invokeMethod(
        receiver_.get(),
        [this, path, ticket = job->ticket, written = std::move(job->written), result] {
            report(path, ticket, written, result);
        },
        Qt::QueuedConnection);
}

void BackgroundFileWriter::report(const QString& path, quint64 ticket, const Written& written,
                                  const std::expected<void, QString>& result) {
    {
        const QMutexLocker lock(&mutex_);
        PathState& state = paths_[path];
        if (ticket < state.reported) {
            return; // a newer write's result is already known
        }
        state.reported = ticket;
    }
    // Called outside the lock, so the callback may hand over another write without deadlock.
    if (written) {
        written(result);
    }
}

// Raising `reported` at once also silences older results that are already queued for delivery.
quint64 BackgroundFileWriter::claim(const QString& path) {
    const QMutexLocker lock(&mutex_);
    PathState& state = paths_[path];
    state.pending.reset();
    state.reported = ++state.issued;
    return state.issued;
}

std::expected<void, QString> BackgroundFileWriter::writeNow(const QString& path, const QByteArray& bytes,
                                                            const QString& followed) {
    const quint64 ticket = claim(path);
    const QMutexLocker file(&fileLock_);
    {
        const QMutexLocker lock(&mutex_);
        PathState& state = paths_[path];
        state.started = std::max(state.started, ticket);
    }
    return AtomicFile::write(path, bytes, followed);
}

// `started` stays as it is, so a job the worker has already taken can still reach the file; only
// its result goes untold.
void BackgroundFileWriter::supersede(const QString& path) {
    claim(path);
}

void BackgroundFileWriter::waitForWrites() {
    pool_.waitForDone();
}

} // namespace tolva
