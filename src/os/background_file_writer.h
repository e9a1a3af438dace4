#pragma once

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace tolva {

// Whole-file atomic writes for a store whose every change rewrites its file,
// so that a change made often (the hits of every prompt) never holds the GUI
// thread to encode or write it. One worker of its own keeps the writes of a
// path in order; a content handed over while the one before it has not begun
// takes its place, so a burst costs one write. A write made at once on the
// caller's thread supersedes everything handed over before it: nothing older
// lands after it, and no older result is reported after its own. Destroying
// the writer waits for every write handed over.
class BackgroundFileWriter {
public:
    // Gives the file's bytes, or why there are none; runs on the worker and
    // must own what it reads.
    using Encode = std::function<std::expected<QByteArray, QString>()>;
    // How a write handed over ended; called on the thread that made the
    // writer, from its event loop, never for a write that a newer one
    // superseded nor once the writer is gone.
    using Written = std::function<void(const std::expected<void, QString>& result)>;

    BackgroundFileWriter();
    ~BackgroundFileWriter();
    BackgroundFileWriter(const BackgroundFileWriter&) = delete;
    BackgroundFileWriter& operator=(const BackgroundFileWriter&) = delete;

    // As AtomicFile::write with `followed`: a followed folder that is gone
    // fails the write and is not made again.
    void write(const QString& path, Encode encode, const QString& followed, Written written);
    std::expected<void, QString> writeNow(const QString& path, const QByteArray& bytes,
                                          const QString& followed);
    // For a save that failed before it could write: the writes handed over
    // before it are dropped if not begun, and their results are not reported.
    void supersede(const QString& path);
    // Returns once every write handed over so far is in its file.
    void waitForWrites();

private:
    struct Job {
        quint64 ticket = 0;
        Encode encode;
        QString followed;
        Written written;
    };
    struct PathState {
        quint64 issued = 0;
        // The newest ticket whose bytes reached the file (or were tried).
        quint64 started = 0;
        // The newest ticket whose result the context was told, or will be.
        quint64 reported = 0;
        std::optional<Job> pending;
    };
    // The ticket of a write at once or a supersession.
    quint64 claim(const QString& path);
    void writeNext(const QString& path);
    void report(const QString& path, quint64 ticket, const Written& written,
                const std::expected<void, QString>& result);

    // Takes the results on the writer's thread; going with the writer, it
    // takes the results not yet delivered with it.
    std::unique_ptr<QObject> receiver_ = std::make_unique<QObject>();
    QMutex mutex_;
    QHash<QString, PathState> paths_;
    // Held across each write of a file, so a write at once waits for the one
    // in flight rather than racing it.
    QMutex fileLock_;
    QThreadPool pool_;
};

} // namespace tolva
