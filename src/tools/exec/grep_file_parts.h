#pragma once

#include "os/file_descriptor.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tolva {

// A recursive grep over a large folder, split into lists of the files it would
// read, in the order it would read them, so that greps over the lists, run side by
// side and joined in order, print what the one grep prints. The walk follows
// grep's own: the folder's entries in the order the file system gives them, no
// links (only the folder itself may be one), no devices or pipes, not into the
// skipped folders, and with an include filter only files whose names match it.
namespace GrepFileParts {

struct Limits {
    // Below twice this many files, one grep does the job.
    qsizetype minimumPartFiles = 500;
    int maximumParts = 8;
    // Characters of paths on one command line: well under the system's bound even
    // when each takes three bytes.
    qsizetype maximumOperandCharacters = 96 * 1024;
    // Folders held open and descriptor numbers given to the files of one search;
    // a larger tree is left to one grep. Three quarters of the descriptor limit at
    // most, whatever this says.
    qsizetype mostHeldFiles = 16000;
};

// One part's files, opened for its grep and named by their descriptors.
struct HandedFiles {
    // The handed names ("/proc/self/fd/N"), in grep's order.
    QStringList names;
    // Each handed name with the path one grep over the root would print for it.
    QList<std::pair<QString, QString>> paths;
    std::vector<FileDescriptor> files;

    std::vector<int> descriptors() const;
};

// The files of a large folder, found by descriptor from the folder's own, split
// into parts of about equal bytes. The folders on their way are held open; a
// part's files are opened beneath them only when the part is to run, so that
// its grep reads the files the walk found whatever a link puts at their names
// meanwhile, and a program started meanwhile is not made to carry every file
// of the tree across its start.
struct Plan {
    struct File {
        // Index of the held folder it lies in, and its name there.
        qsizetype folder = 0;
        QByteArray name;
        // The path one grep over the root would print for it.
        QString path;
    };
    std::vector<FileDescriptor> folders;
    // In grep's order.
    std::vector<File> files;
    // Where each part begins in `files`; the last part ends with them.
    std::vector<qsizetype> partStarts;

    qsizetype partCount() const { return qsizetype(partStarts.size()); }
    // The files of part `part`, each opened beneath its held folder through no
    // link and numbered above every descriptor an earlier open of this plan
    // handed, so that the names of all parts differ even after the files of the
    // parts already started are closed. Empty when a file is no longer the file
    // the walk found (gone, or now a link, a folder or a pipe) or no number is
    // left. Safe to call from several threads at once.
    std::optional<HandedFiles> open(qsizetype part) const;

private:
    // The highest number open() has handed; shared by the threads opening parts.
    std::unique_ptr<std::atomic<int>> highestHanded_ = std::make_unique<std::atomic<int>>(-1);
};

// Names of the folders the search never enters (grep's --exclude-dir values).
const QStringList& skippedFolders();

// Empty when one grep should run instead: the folder is small or too large to
// hold, or the walk cannot promise grep's choice and order (a folder it cannot
// read, a folder of more than 10,000 entries, which grep reads in another order,
// a name that is not UTF-8, an entry that changed its kind while it was read, an
// include filter other than a plain name or "*" and a plain ending).
std::optional<Plan> plan(const QString& root, const std::optional<QString>& include, const Limits& limits);

// `root` as grep names it at the start of each file's path: with one trailing
// slash at most. Empty when grep would not search it (a skipped folder).
std::optional<QString> searchRoot(const QString& root);

// Files grep prints lines of, in its order, up to the one that holds the line
// numbered `lines` (all of them when they hold fewer).
struct FirstFiles {
    QStringList paths;
    // The lines those files hold.
    qsizetype lines = 0;
};

// The files of `matches` (paths below `root`, as searchRoot() names it, to the
// lines grep prints of each) that hold grep's first `lines` lines, in the order
// one grep over `root` would read them; only the folders on their way are read.
// Empty when that order cannot be promised (as for plan()) or a match is no file
// grep would read there.
std::optional<FirstFiles> firstInOrder(const QString& root, const std::optional<QString>& include,
                                       const QHash<QString, qsizetype>& matches, qsizetype lines);

} // namespace GrepFileParts

} // namespace tolva
