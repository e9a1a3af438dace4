#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

namespace tolva {

// Tells whether any of a set of paths, or a folder on the way to one, has been
// created, removed, renamed or replaced since the watch was set, so that what
// was learnt about those paths (where their links lead, whether they exist) can
// be kept until it may no longer hold. Changes inside the paths themselves are
// not watched. Asking costs one system call and no wait: the system queues the
// changes as they happen, so one made just before the question is seen.
//
// Where the system offers no such watch, every question answers that something
// changed. Not thread-safe; its owner serialises the calls.
class PathChangeWatch {
public:
    PathChangeWatch();
    ~PathChangeWatch();
    PathChangeWatch(const PathChangeWatch&) = delete;
    PathChangeWatch& operator=(const PathChangeWatch&) = delete;

    // Forgets the earlier paths and starts watching `paths` (absolute, without "."
    // and ".." components) and every folder above them.
    void watch(const QStringList& paths);

    // Whether a watched path may have changed since watch(); reads and forgets the
    // system's queued notices, so a change is reported once. Once one tells of a
    // change, or while they come in faster than they are read, it answers yes
    // without reading the rest: the next watch() starts afresh.
    bool changed();

private:
    void close();

    int descriptor_ = -1;
    // The folder each watch of the system stands for.
    QHash<int, QString> folders_;
    // The watched paths and every folder above them.
    QSet<QString> relevant_;
};

} // namespace tolva
