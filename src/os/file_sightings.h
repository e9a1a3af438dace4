#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>
#include <sys/types.h>
#include <utility>

namespace tolva {

// Which file a path named when something was worked out from it, by its device
// and inode, and for a file that is no folder its time of change too: a file's
// name given to another link of the same file (a link made, the name removed,
// the link renamed onto it) names the same inode, and changes it. A folder's
// is left out, which every entry made in it changes.
struct FilePlace {
    dev_t device = 0;
    ino_t inode = 0;
    std::int64_t changed = 0;
    bool there = false;
    bool operator==(const FilePlace&) const = default;

    static FilePlace of(const QString& path);
    static FilePlace of(const QByteArray& encodedPath);
};

// The paths an answer was worked out from, each with what it named then, and
// the folders whose entries it listed, each with its time of change: the
// answer holds while every one stands as it was. Each is looked at before it
// is used, so a change in between is a change. Times of change are kept in
// the file system's coarse clock: one that changed just before it was looked
// at may change again within the same tick unseen, and leaves the answer
// unsettled (used once, not kept).
class FileSightings {
public:
    FileSightings();
    // Records what `path` names now; a path seen already keeps its first sight.
    void saw(const QString& path);
    // Records `folder`'s time of change before its entries are listed.
    void listed(const QString& folder);
    // Whether each path still names what it named and each folder is unchanged.
    bool stand() const;
    // Whether nothing seen had changed just before it was looked at.
    bool settled() const { return settled_; }

private:
    void look(std::int64_t changed);
    std::int64_t at_;
    bool settled_ = true;
    // By their names as the system takes them: looked at again at each start.
    QList<std::pair<QByteArray, FilePlace>> places_;
    QList<std::pair<QByteArray, std::int64_t>> listings_;
};

} // namespace tolva
