/*
 * Turns path arguments into places held by an open folder and a remaining path, and opens files
 * from there. A lookup makes the path absolute and clean, then takes the matching place from the
 * call's held list, or holds the place itself when the call has no such list. Opening and finding
 * the parent use only the folder and the rest; the full paths serve for matching, containment
 * checks and messages. Folder and rest therefore belong together and must change together.
 */
#include "tools/exec/judged_places.h"

#include "os/real_path.h"

#include <QDir>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace tolva::JudgedPlaces {

namespace {

// Whether a path is as QDir::cleanPath() leaves it: no empty, "." or ".."
// component and no slash at its end. Most arguments are, and are then taken
// without a copy.
bool isClean(QStringView path) {
    const qsizetype size = path.size();
    // The root "/" is clean although it ends in a slash, hence the size test.
    if (size > 1 && path.back() == u'/') {
        return false;
    }
    const char16_t* const begin = path.utf16();
    const char16_t* const end = begin + size;
    // Whether the component that starts at `start` is "." or "..".
    const auto dotsAt = [end](const char16_t* start) {
        // True for ".", "..", "./a" and "../a"; false for "..." and ".git", where another
        // character follows the dots.
        if (start == end || *start != u'.') {
            return false;
        }
        const char16_t* after = start + 1;
        if (after != end && *after == u'.') {
            ++after;
        }
        return after == end || *after == u'/';
    };
    if (dotsAt(begin)) {
        return false;
    }
    // Only what follows a slash can make a component empty or dots. Most paths
    // have no slash followed by a slash or a dot, which one sweep without a
    // branch per character tells; the others are looked at component by
    // component.
    bool suspect = false;
    for (const char16_t* at = begin; at + 1 < end; ++at) {
        // The single & and | are deliberate: they evaluate both sides and so add no branch. The
        // sweep may suspect too much, as with "/a/.git", which the second loop then clears.
        suspect |= (at[0] == u'/') & ((at[1] == u'/') | (at[1] == u'.'));
    }
    if (!suspect) {
        return true;
    }
    for (const char16_t* at = begin; at != end; ++at) {
        if (*at == u'/' && at + 1 != end && (at[1] == u'/' || dotsAt(at + 1))) {
            return false;
        }
    }
    return true;
}

QString elsewhere(const OpenedPlace& place) {
    return QStringLiteral("Error: %1 now lies elsewhere than where it was judged; nothing was done.")
        .arg(place.path);
}

} // namespace

QString clean(const QString& path) {
    return isClean(path) ? path : QDir::cleanPath(path);
}

QString key(const QString& resolved) {
    // The cleaning works on the text alone: with the current folder "/srv", "a/../b" becomes
    // "/srv/b" without a look at the disk.
    return clean(resolved.startsWith(u'/') ? resolved : QDir::currentPath() + u'/' + resolved);
}

std::expected<OpenedPlace, QString> beneath(OpenedPlace place, std::shared_ptr<const HeldFolder> folder) {
    const QString& from = folder->path();
    // A place equal to the folder is refused too: its rest would be empty, and parent() could name
    // no item in it.
    if (!place.real.startsWith(u'/') || place.real == from || !RealPath::liesBelowOrIs(place.real, from)) {
        return std::unexpected(elsewhere(place));
    }
    // From "/srv" the real path "/srv/a/b" leaves "a/b": four characters and the slash go. The
    // root is itself the slash, so only one character goes there.
    place.rest = from == u"/" ? place.real.mid(1) : place.real.mid(from.size() + 1);
    place.folder = std::move(folder);
    return place;
}

std::expected<OpenedPlace, QString> hold(OpenedPlace place, const QString& anchor) {
    // The area itself is held from above: what acts on it needs its folder.
    const QString from = place.real == anchor ? QStringLiteral("/") : anchor;
    if (!place.real.startsWith(u'/') || !RealPath::liesBelowOrIs(place.real, from)) {
        return std::unexpected(elsewhere(place));
    }
    std::expected<HeldFolder, int> folder = HeldFolder::open(from);
    if (!folder) {
        return std::unexpected(QStringLiteral("Error: %1 could not be opened where it was judged: %2")
                                   .arg(from, qt_error_string(folder.error())));
    }
    const QString relative = from == u"/" ? place.real.mid(1) : place.real.mid(from.size() + 1);
    // The held folder may now lie deeper than `from`, so the rest must come from the same reach
    // and not from `relative`.
    HeldFolder::Reach reached = folder->reach(relative);
    place.folder = std::make_shared<const HeldFolder>(std::move(reached.folder));
    place.rest = std::move(reached.rest);
    return place;
}

std::expected<OpenedPlace, QString> find(const ToolContext& context, const QString& resolved,
                                         OpenedPlace::Reach reach) {
    const QString path = key(resolved);
    // Once the gate has given a list, even an empty one, a path that is not in it is an error and
    // is not looked up afresh.
    if (context.judged && context.judged->opened) {
        const QList<OpenedPlace>& held = *context.judged->opened;
        const auto found = std::ranges::find_if(
            held, [&](const OpenedPlace& place) { return place.path == path && place.reach == reach; });
        if (found == held.end()) {
            return std::unexpected(QStringLiteral("Error: %1 was not judged for this call").arg(path));
        }
        return *found;
    }
    OpenedPlace place{.path = path, .reach = reach};
    place.real = reach == OpenedPlace::Reach::item ? RealPath::ofItem(path) : RealPath::of(path);
    return hold(std::move(place), QStringLiteral("/"));
}

OpenedPlace below(const OpenedPlace& place, const QString& relative) {
    OpenedPlace item = place;
    const auto joined = [&relative](const QString& folder) {
        // The rest is empty when the place is the held folder itself; a slash put before
        // `relative` would make it absolute. A folder of "/" already brings its slash, which gives
        // "/a" and not "//a".
        return folder.isEmpty()        ? relative
               : folder.endsWith(u'/') ? folder + relative
                                       : folder + u'/' + relative;
    };
    item.path = joined(place.path);
    item.real = joined(place.real);
    item.rest = joined(place.rest);
    return item;
}

std::expected<Parent, int> parent(const OpenedPlace& place, bool make) {
    // "a/b/c.txt" splits into the folder "a/b" and the name "c.txt". Without a slash the index is
    // -1, so the name starts at 0 and the folder path is empty.
    const qsizetype slash = place.rest.lastIndexOf(u'/');
    const QString name = place.rest.mid(slash + 1);
    if (name.isEmpty()) {
        return std::unexpected(EISDIR);
    }
    std::expected<HeldFolder, int> folder =
        place.folder->folder(slash < 0 ? QString() : place.rest.left(slash), make);
    if (!folder) {
        return std::unexpected(folder.error());
    }
    return Parent{*std::move(folder), name};
}

std::expected<FileDescriptor, int> open(const OpenedPlace& place, int flags, mode_t mode) {
    return place.folder->openBeneath(place.rest, flags, mode);
}

std::expected<void, int> openFile(const OpenedPlace& place, QFile& file) {
    // Without O_NONBLOCK, opening a pipe that has no writer would block here, before its type
    // could be checked.
    std::expected<FileDescriptor, int> opened = open(place, O_RDONLY | O_NONBLOCK);
    if (!opened) {
        return std::unexpected(opened.error());
    }
    struct stat status{};
    // Asked of the descriptor and not of the path, so the item checked is the one that is read.
    if (::fstat(opened->get(), &status) != 0) {
        return std::unexpected(errno);
    }
    if (!S_ISREG(status.st_mode)) {
        return std::unexpected(S_ISDIR(status.st_mode) ? EISDIR : EINVAL);
    }
    // Reads of a regular file never wait; the flag is only for the opening.
    ::fcntl(opened->get(), F_SETFL, O_RDONLY);
    if (!file.open(opened->get(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        return std::unexpected(EIO);
    }
    // From here the QFile closes the descriptor; keeping it here as well would close it twice.
    opened->release();
    return {};
}

} // namespace tolva::JudgedPlaces
