#include "tools/exec/path_change_watch.h"

#include "os/real_path.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <sys/inotify.h>
#include <unistd.h>

namespace tolva {

namespace {

// Every way an entry of a folder can appear, go or be replaced, and the loss of
// the folder itself.
constexpr std::uint32_t kEntryChanges =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// Past these, what is kept is dropped and learnt afresh rather than grown for ever.
constexpr qsizetype kMostRelevant = 16384;
constexpr qsizetype kMostFolders = 4096;

// The folders above a path: "/a/b/c" gives "/a/b", "/a" and "/".
QStringList ancestorsOf(const QString& path) {
    QStringList ancestors;
    QString current = path;
    while (current != u'/' && !current.isEmpty()) {
        const qsizetype slash = current.lastIndexOf(u'/');
        current = slash <= 0 ? QStringLiteral("/") : current.left(slash);
        ancestors.append(current);
    }
    return ancestors;
}

QString childOf(const QString& folder, const char* name) {
    const QString entry = QFile::decodeName(name);
    return folder == u'/' ? u'/' + entry : folder + u'/' + entry;
}

} // namespace

PathChangeWatch::PathChangeWatch() = default;

PathChangeWatch::~PathChangeWatch() {
    // The ring's request holds the descriptor: it goes first.
    readiness_.reset();
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
}

void PathChangeWatch::reset() {
    // A fresh descriptor drops every earlier watch and every notice still queued;
    // the ring's request would keep the old one alive.
    readiness_.reset();
    if (descriptor_ >= 0) {
        ::close(descriptor_);
        descriptor_ = -1;
    }
    folders_.clear();
    watching_.clear();
    relevant_.clear();
    changes_.clear();
    resetAt_ = now_++;
}

bool PathChangeWatch::open() {
    if (descriptor_ < 0) {
        descriptor_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (descriptor_ >= 0) {
            readiness_ = ReadinessRing::watching(descriptor_);
        }
    }
    return descriptor_ >= 0;
}

std::optional<PathChangeWatch::Watched> PathChangeWatch::watch(const QStringList& paths, bool* added) {
    if (added) {
        *added = true;
    }
    if (relevant_.size() > kMostRelevant || folders_.size() > kMostFolders) {
        reset();
    }
    if (!open()) {
        return std::nullopt;
    }
    Watched watched{.since = now_};
    bool watchedMore = false;
    for (const QString& path : paths) {
        relevant_.insert(path);
        watched.relevant.append(path);
        for (const QString& ancestor : ancestorsOf(path)) {
            relevant_.insert(ancestor);
            watched.relevant.append(ancestor);
            // A watch still standing for the folder already tells of its changes.
            if (watching_.contains(ancestor)) {
                continue;
            }
            // Folders that are not there (yet) show up as a change of their parent.
            const int watch =
                ::inotify_add_watch(descriptor_, QFile::encodeName(ancestor).constData(), kEntryChanges);
            watchedMore = true;
            if (watch >= 0) {
                // One folder reached by two paths (a bind mount) has one watch.
                QStringList& standsFor = folders_[watch];
                if (!standsFor.contains(ancestor)) {
                    standsFor.append(ancestor);
                }
                watching_.insert(ancestor, watch);
            } else if (errno == EACCES) {
                // A folder that cannot be watched tells nobody of its changes.
                return std::nullopt;
            } else if (errno != ENOENT && errno != ENOTDIR) {
                // Out of watches or memory: nothing can be promised.
                reset();
                return std::nullopt;
            }
        }
    }
    if (added) {
        *added = watchedMore;
    }
    return watched;
}

bool PathChangeWatch::changed(const QString& path) {
    if (!relevant_.contains(path)) {
        return false;
    }
    changes_.insert(path, now_ + 1);
    // A folder that changed, or one on the way to it, may be another folder now:
    // its watch stands for the one that was there.
    if (watching_.contains(path)) {
        watching_.removeIf([&path](const auto& entry) { return RealPath::liesBelowOrIs(entry.key(), path); });
    }
    return true;
}

void PathChangeWatch::update() {
    if (descriptor_ < 0) {
        return;
    }
    if (readiness_) {
        // Nothing queued since the queue was last read empty.
        if (!readiness_->mayBeReadable()) {
            return;
        }
        // Taken before the read, so that what comes in meanwhile shows next time.
        if (!readiness_->take()) {
            readiness_.reset();
        }
    }
    // A folder changing faster than its notices are read would keep the reading
    // going for ever: past a few buffers everything counts as changed.
    constexpr int kBuffersRead = 4;
    bool anyChanged = false;
    alignas(inotify_event) char buffer[16 * 1024];
    for (int read = 0;; ++read) {
        if (read == kBuffersRead) {
            reset();
            return;
        }
        const ssize_t length = ::read(descriptor_, buffer, sizeof buffer);
        if (length < 0 && errno == EINTR) {
            continue;
        }
        if (length < 0 && errno == EAGAIN) {
            break;
        }
        // Any other failure: no promise.
        if (length <= 0) {
            reset();
            return;
        }
        for (ssize_t at = 0; at < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if ((event->mask & IN_Q_OVERFLOW) != 0) {
                reset();
                return;
            }
            const auto folder = folders_.constFind(event->wd);
            if (folder == folders_.constEnd()) {
                // A watch this descriptor never set: nothing can be told of it.
                reset();
                return;
            }
            const QStringList standsFor = *folder;
            for (const QString& path : standsFor) {
                // An entry of the folder, or the folder itself that went, moved or was unmounted.
                anyChanged |= changed(event->len > 0 ? childOf(path, event->name) : path);
                if ((event->mask & IN_IGNORED) != 0) {
                    if (const auto standing = watching_.constFind(path);
                        standing != watching_.constEnd() && *standing == event->wd) {
                        watching_.erase(standing);
                    }
                }
            }
            if ((event->mask & IN_IGNORED) != 0) {
                folders_.remove(event->wd);
            }
        }
    }
    // One step for all that was read: what was learnt before it no longer holds
    // where it changed.
    if (anyChanged) {
        ++now_;
    }
}

bool PathChangeWatch::holds(Watched& watched) const {
    if (watched.since <= resetAt_) {
        return false;
    }
    if (watched.since == now_) {
        return true;
    }
    for (const QString& path : std::as_const(watched.relevant)) {
        if (changes_.value(path, 0) > watched.since) {
            return false;
        }
    }
    watched.since = now_;
    return true;
}

} // namespace tolva
