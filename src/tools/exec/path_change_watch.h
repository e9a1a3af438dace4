#pragma once

#include "os/readiness_ring.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace tolva {

// Tells whether any of a set of paths, or a folder on the way to one, has been
// created, removed, renamed or replaced since the paths were watched, so that
// what was learnt about them (where their links lead, whether they exist) can be
// kept until it may no longer hold. Changes inside the paths themselves are not
// watched. Many sets are watched at once, each judged by its own paths: a change
// on the way to one set leaves what was learnt about the others standing.
//
// The system queues the changes as they happen, so one made just before a
// question is seen once update() has read the queue, without a wait. The queue is
// read only once the system marked it as holding something (ReadinessRing), so
// while nothing changes a question makes no system call. Where the system offers
// no such watch, nothing can be kept. Not thread-safe; its owner serialises the
// calls.
class PathChangeWatch {
public:
    using Stamp = quint64;

    // What was learnt about a set of paths from the moment they were watched.
    struct Watched {
        // The paths and every folder above them.
        QStringList relevant;
        Stamp since = 0;
    };

    PathChangeWatch();
    ~PathChangeWatch();
    PathChangeWatch(const PathChangeWatch&) = delete;
    PathChangeWatch& operator=(const PathChangeWatch&) = delete;

    // Starts watching `paths` (absolute, without "." and ".." components) and
    // every folder above them, beside what is watched already. What is learnt
    // about them after this call holds while holds() says so; nothing where the
    // system cannot watch them. `added`, when given, tells whether a folder had
    // to be watched that was not: else what was learnt since the last update()
    // holds too.
    std::optional<Watched> watch(const QStringList& paths, bool* added = nullptr);

    // Reads the notices the system queued since the last update.
    void update();

    // Whether no change to the watched paths was read since they were watched.
    // Remembers the answer, so the next question costs nothing while no change
    // to any watched path comes in.
    bool holds(Watched& watched) const;

private:
    // Forgets every watch: nothing learnt before holds any more.
    void reset();
    // Notes a change of `path`; whether anything relies on it.
    bool changed(const QString& path);
    bool open();

    int descriptor_ = -1;
    // Tells when there is something to read; none where the system cannot.
    std::unique_ptr<ReadinessRing> readiness_;
    // The last change read, and the last time everything was forgotten.
    Stamp now_ = 1;
    Stamp resetAt_ = 0;
    // The folders each watch of the system stands for, and the watches still
    // standing for a folder at that path.
    QHash<int, QStringList> folders_;
    QHash<QString, int> watching_;
    // Every path some set relies on, and when each last changed.
    QSet<QString> relevant_;
    QHash<QString, Stamp> changes_;
};

} // namespace tolva
