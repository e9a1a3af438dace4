#include "tools/exec/path_change_watch.h"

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
    close();
}

void PathChangeWatch::close() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
        descriptor_ = -1;
    }
    folders_.clear();
    relevant_.clear();
}

void PathChangeWatch::watch(const QStringList& paths) {
    // A fresh descriptor drops every earlier watch and every notice still queued.
    close();
    descriptor_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (descriptor_ < 0) {
        return;
    }
    // A change of a path shows in its folder; what happens inside it is not
    // watched (the protected data folder, say, changes with every save).
    QSet<QString> folders;
    for (const QString& path : paths) {
        relevant_.insert(path);
        for (const QString& ancestor : ancestorsOf(path)) {
            relevant_.insert(ancestor);
            folders.insert(ancestor);
        }
    }
    for (const QString& folder : std::as_const(folders)) {
        // Folders that are not there (yet) show up as a change of their parent.
        const int watch =
            ::inotify_add_watch(descriptor_, QFile::encodeName(folder).constData(), kEntryChanges);
        if (watch >= 0) {
            folders_.insert(watch, folder);
        } else if (errno != ENOENT && errno != ENOTDIR && errno != EACCES) {
            // Out of watches or memory: nothing can be promised.
            close();
            return;
        }
    }
}

bool PathChangeWatch::changed() {
    if (descriptor_ < 0) {
        return true;
    }
    // A folder changing faster than its notices are read would keep the reading
    // going for ever: past a few buffers a change counts as seen.
    constexpr int kBuffersRead = 4;
    bool changed = false;
    alignas(inotify_event) char buffer[16 * 1024];
    for (int read = 0;; ++read) {
        // Once a change is seen the rest of the notices tell nothing more; the
        // next watch() drops them with its descriptor.
        if (changed || read == kBuffersRead) {
            return true;
        }
        const ssize_t length = ::read(descriptor_, buffer, sizeof buffer);
        if (length < 0) {
            if (errno == EINTR) {
                continue;
            }
            // EAGAIN: nothing (more) queued. Any other failure: no promise.
            return changed || errno != EAGAIN;
        }
        if (length == 0) {
            return true;
        }
        for (ssize_t at = 0; at < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if ((event->mask & (IN_Q_OVERFLOW | IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) !=
                0) {
                changed = true;
                continue;
            }
            const auto folder = folders_.constFind(event->wd);
            if (folder == folders_.constEnd() || event->len == 0 ||
                relevant_.contains(childOf(*folder, event->name))) {
                changed = true;
            }
        }
    }
}

} // namespace tolva
