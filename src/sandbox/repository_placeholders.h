#pragma once

#include <QHash>
#include <QMutex>
#include <QString>
#include <memory>

namespace tolva {

// The empty ".git" folders of projects that hold no repository, on which a
// confined run's sandbox mounts a read-only empty placeholder, so that the
// run can make no repository whose hooks and settings the user's next git
// would honour. A bind needs a mount point on the project's own file system,
// so the folder stands on the host while a run that needs it lives: made at
// the run's hand-off where missing, and removed once no live run of this
// process holds it, if it was made here and is still empty (git takes an
// empty ".git" for no repository, so one left by a crash is harmless).
// Thread-safe; held by a shared pointer.
class RepositoryPlaceholders : public std::enable_shared_from_this<RepositoryPlaceholders> {
public:
    RepositoryPlaceholders() = default;
    RepositoryPlaceholders(const RepositoryPlaceholders&) = delete;
    RepositoryPlaceholders& operator=(const RepositoryPlaceholders&) = delete;

    // One run's hold on a project's placeholder folder; let go when it goes.
    class Hold;

    // Where the placeholder of the project at `project` (a real path) is mounted.
    static QString placeOf(const QString& project);
    // Holds the placeholder folder of `project`, making it where it is missing:
    // none where it could not be made (the run's sandbox then fails to mount
    // over it, and the run does not start).
    std::shared_ptr<const Hold> hold(const QString& project);

private:
    struct Held {
        int runs = 0;
        // The folder was made here, not found.
        bool made = false;
    };
    void release(const QString& project);

    QMutex mutex_;
    QHash<QString, Held> held_;
};

class RepositoryPlaceholders::Hold {
public:
    Hold(std::shared_ptr<RepositoryPlaceholders> placeholders, QString project);
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    std::weak_ptr<RepositoryPlaceholders> placeholders_;
    QString project_;
};

} // namespace tolva
