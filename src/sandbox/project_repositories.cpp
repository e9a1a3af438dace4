/*
 * Finds the work trees below a project with a depth-first walk and keeps the last answer for each
 * project. of() walks on the caller's thread only while no walk of the project has finished;
 * refresh() queues one on the single worker thread, and both hand their result to keep(). The
 * mutex guards the kept answers and the generation and is not held during a walk, so readers do
 * not wait for the disk.
 */
#include "sandbox/project_repositories.h"

#include "os/background_scheduling.h"

#include <QFile>
#include <QThreadPool>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace tolva {

namespace {

// Deeper than any project's folders go; a loop of bind mounts ends here.
constexpr int kDeepest = 64;

// A folder of the walk, open without having followed a link to it.
struct OpenFolder {
    DIR* listing = nullptr;
    QString path;
    int depth = 0;
};

// Some file systems report DT_UNKNOWN, so the type byte only rules entries out; fstatat() decides,
// and its device number also turns away mounts of another file system.
bool isFolder(int parent, const dirent& entry, dev_t device) {
    if (entry.d_type != DT_DIR && entry.d_type != DT_UNKNOWN) {
        return false;
    }
    struct stat status{};
    return ::fstatat(parent, entry.d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(status.st_mode) &&
           status.st_dev == device;
}

} // namespace

ProjectRepositories::ProjectRepositories() : walker_(std::make_unique<QThreadPool>()) {
    walker_->setMaxThreadCount(1);
}

ProjectRepositories::~ProjectRepositories() {
    // Queued walks write to this object through keep(), so they have to end first.
    walker_->waitForDone();
}

QStringList ProjectRepositories::walk(const QString& project) {
    QStringList trees;
    const int top = ::open(QFile::encodeName(project).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat status{};
    if (top < 0 || ::fstat(top, &status) != 0) {
        if (top >= 0) {
            ::close(top);
        }
        return trees;
    }
    const dev_t device = status.st_dev;
    std::vector<OpenFolder> open;
    // On success the listing owns the descriptor and closedir() closes it; on failure it still has
    // to be closed here.
    if (DIR* listing = ::fdopendir(top)) {
        open.push_back({listing, project, 0});
    } else {
        ::close(top);
    }
    while (!open.empty()) {
        OpenFolder& folder = open.back();
        const dirent* const entry = ::readdir(folder.listing);
        if (entry == nullptr) {
            ::closedir(folder.listing);
            open.pop_back();
            continue;
        }
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0 ||
            std::strcmp(entry->d_name, "node_modules") == 0) {
            continue;
        }
        if (std::strcmp(entry->d_name, ".git") == 0) {
            // The project's own .git does not count: with /p/.git and /p/lib/.git, only /p/lib is
            // added.
            if (folder.depth > 0) {
                trees.append(folder.path);
            }
            continue;
        }
        const int parent = ::dirfd(folder.listing);
        // Folders at depth 63 are still read, but 63 + 1 reaches the limit, so nothing below them
        // is opened.
        if (folder.depth + 1 >= kDeepest || !isFolder(parent, *entry, device)) {
            continue;
        }
        // The entry may have become a link since isFolder() looked; O_NOFOLLOW makes that open
        // fail.
        const int inner = ::openat(parent, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (inner < 0) {
            continue;
        }
        DIR* const listing = ::fdopendir(inner);
        if (listing == nullptr) {
            ::close(inner);
            continue;
        }
        // `folder` may move as the list grows.
        OpenFolder next{listing, folder.path + u'/' + QFile::decodeName(entry->d_name), folder.depth + 1};
        open.push_back(std::move(next));
    }
    // readdir() gives no fixed order and keep() compares the lists in order: unsorted, the same
    // trees could raise the generation.
    trees.sort();
    return trees;
}

QStringList ProjectRepositories::of(const QString& project) {
    {
        const QMutexLocker lock(&mutex_);
        if (const auto known = found_.constFind(project); known != found_.cend() && known->walked) {
            return known->trees;
        }
    }
    QStringList trees = walk(project);
    keep(project, trees);
    return trees;
}

bool ProjectRepositories::known(const QString& project) const {
    const QMutexLocker lock(&mutex_);
    const auto found = found_.constFind(project);
    return found != found_.cend() && found->walked;
}

void ProjectRepositories::refresh(const QString& project) {
    {
        const QMutexLocker lock(&mutex_);
        Found& found = found_[project];
        if (found.walking) {
            return;
        }
        found.walking = true;
    }
    walker_->start([this, project] {
        BackgroundScheduling::markThisThread();
        keep(project, walk(project));
    });
}

std::uint64_t ProjectRepositories::generation() const {
    const QMutexLocker lock(&mutex_);
    return generation_;
}

void ProjectRepositories::keep(const QString& project, QStringList trees) {
    const QMutexLocker lock(&mutex_);
    Found& found = found_[project];
    // A first walk that finds nothing equals the empty list a new entry starts with, so the
    // generation stays as it was.
    if (found.trees != trees) {
        ++generation_;
    }
    found.trees = std::move(trees);
    found.walked = true;
    found.walking = false;
}

} // namespace tolva
