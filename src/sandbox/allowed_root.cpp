#include "sandbox/allowed_root.h"

#include "os/file_sightings.h"
#include "sandbox/confinement_sandbox.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <array>
#include <sys/stat.h>
#include <unistd.h>

namespace tolva::AllowedRoot {

namespace {

using ConfinementSandbox::isBeneath;
using ConfinementSandbox::realPath;

// The system's folders a program and its build read, each where it is; a
// link among them (/bin on a merged system) is made the same link. Those
// marked are shown only as a link: as a folder each holds what other users
// and the system's daemons keep there (their files, their sockets).
struct SystemPlace {
    QStringView path;
    bool linkOnly = false;
};
constexpr std::array<SystemPlace, 18> kSystem{{
    {u"/usr"},
    {u"/etc"},
    {u"/opt"},
    {u"/bin"},
    {u"/sbin"},
    {u"/lib"},
    {u"/lib32"},
    {u"/lib64"},
    {u"/libx32"},
    {u"/sys"},
    {u"/nix"},
    {u"/var/lib/dpkg"},
    {u"/var/lib/rpm"},
    {u"/var/lib/alternatives"},
    {u"/var/cache/fontconfig"},
    {u"/var/tmp", true},
    {u"/var/run", true},
    {u"/var/lock", true},
}};

// What no folder shown may be or hold: the run has its own of each.
constexpr std::array<QStringView, 3> kOwn{u"/tmp", u"/dev", u"/proc"};

enum class Kind { missing, folder, link, other };

Kind kindOf(const QString& path) {
    struct stat status{};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0) {
        return Kind::missing;
    }
    if (S_ISLNK(status.st_mode)) {
        return Kind::link;
    }
    return S_ISDIR(status.st_mode) ? Kind::folder : Kind::other;
}

// Whether `real` holds one of `places` or is one.
bool holdsAny(const QString& real, const QStringList& places) {
    return std::ranges::any_of(places, [&real](const QString& place) { return isBeneath(place, {real}); });
}

// One option group of the root, by the place it makes: ordered by it, a
// folder's comes before what is made in it.
struct Made {
    QString place;
    QStringList options;
};

class Making {
public:
    void bind(const QString& source, const QString& target, bool readOnly) {
        add(target, {readOnly ? QStringLiteral("--ro-bind") : QStringLiteral("--bind"), source, target});
    }
    void link(const QString& target, const QString& place) {
        add(place, {QStringLiteral("--symlink"), target, place});
    }
    // A folder of the root's own memory; one inside a folder bound there is
    // a memory folder of its own instead, which the bound one cannot hold.
    void folder(const QString& place, const QString& mode, const QStringList& bound) {
        const bool inBound = !bound.contains(place) && isBeneath(place, bound);
        add(place, {QStringLiteral("--perms"), mode,
                    inBound ? QStringLiteral("--tmpfs") : QStringLiteral("--dir"), place});
    }
    QStringList options() {
        std::ranges::stable_sort(made_, {}, &Made::place);
        QStringList options;
        for (const Made& made : made_) {
            options += made.options;
        }
        return options;
    }

private:
    void add(const QString& place, QStringList options) {
        if (std::ranges::none_of(made_, [&place](const Made& made) { return made.place == place; })) {
            made_.append({place, std::move(options)});
        }
    }
    QList<Made> made_;
};

// The credential places that lie in what the root shows, each covered by an
// empty folder none may enter or by the null device, where it is there.
QStringList credentialCovers(const QStringList& credentials, const QStringList& shown, FileSightings* seen) {
    QStringList covers;
    for (const QString& place : credentials) {
        if (!isBeneath(place, shown) || shown.contains(place)) {
            continue;
        }
        if (seen) {
            seen->saw(place);
        }
        switch (kindOf(place)) {
        case Kind::folder:
            covers += {QStringLiteral("--perms"), QStringLiteral("0000"), QStringLiteral("--tmpfs"), place};
            break;
        case Kind::link:
        case Kind::other:
            covers += {QStringLiteral("--ro-bind"), QStringLiteral("/dev/null"), place};
            break;
        case Kind::missing:
            break;
        }
    }
    return covers;
}

} // namespace

bool mayShow(const QString& real, const Places& places, const QStringList& shown, Allowance allowed) {
    const QString temporary = ConfinementSandbox::kTemporaryFolder.toString();
    QStringList own{temporary};
    for (const QStringView place : kOwn) {
        own.append(place.toString());
    }
    return !real.isEmpty() && real != u"/" && !isBeneath(real, shown) &&
           (allowed.shown || !holdsAny(real, shown)) && !isBeneath(real, places.credentials) &&
           (allowed.credentials || !holdsAny(real, places.credentials)) && !isBeneath(real, places.closed) &&
           !holdsAny(real, places.closed) && !holdsAny(real, places.homes + QStringList{places.realHome}) &&
           !holdsAny(real, own) &&
           !isBeneath(real, {temporary, QStringLiteral("/dev"), QStringLiteral("/proc")});
}

namespace {

// Each bind and link of `mounts` (its option, source and target), in order.
template<typename Use> void forEachPlaced(const QStringList& mounts, Use use) {
    for (qsizetype at = 0; at + 2 < mounts.size(); ++at) {
        const QString& option = mounts.at(at);
        if (option == u"--bind" || option == u"--ro-bind" || option == u"--symlink") {
            use(mounts.mid(at, 3));
            at += 2;
        }
    }
}

QStringList bindTargets(const QStringList& mounts) {
    QStringList targets;
    forEachPlaced(mounts, [&targets](const QStringList& placed) {
        if (placed.first() != u"--symlink") {
            targets.append(placed.last());
        }
    });
    return targets;
}

} // namespace

QStringList inEveryHome(const QStringList& credentials, const QString& realHome, const QStringList& homes) {
    QStringList every = credentials;
    for (const QString& home : homes) {
        if (home == realHome || realHome.isEmpty()) {
            continue;
        }
        for (const QString& place : credentials) {
            if (place != realHome && isBeneath(place, {realHome})) {
                every.append(home + place.mid(realHome.size()));
            }
        }
    }
    every.removeDuplicates();
    return every;
}

QStringList showAgainBeneath(const QStringList& mounts, const QString& folder) {
    QStringList again;
    forEachPlaced(mounts, [&again, &folder](const QStringList& placed) {
        if (const QString& target = placed.last(); target != folder && isBeneath(target, {folder})) {
            again += placed;
        }
    });
    return again;
}

Root make(const Places& places, FileSightings* seen) {
    Root root;
    Making making;
    for (const SystemPlace& system : kSystem) {
        const QString path = system.path.toString();
        if (seen) {
            seen->saw(path);
        }
        switch (kindOf(path)) {
        case Kind::link:
            if (const QString target = QFileInfo(path).symLinkTarget(); !target.isEmpty()) {
                making.link(target, path);
            }
            break;
        case Kind::folder:
            if (!system.linkOnly) {
                making.bind(path, path, true);
                root.shown.append(path);
            }
            break;
        case Kind::missing:
        case Kind::other:
            break;
        }
    }
    for (const QString& place : places.writable) {
        making.bind(place, place, false);
        root.shown.append(place);
    }
    for (const QString& folder : places.toolchain) {
        const QString real = realPath(folder, seen);
        if (!mayShow(real, places, root.shown, {.credentials = true})) {
            continue;
        }
        making.bind(real, real, true);
        root.shown.append(real);
        root.readOnly.append(real);
        if (real != folder && !isBeneath(folder, root.shown)) {
            making.link(real, folder);
        }
    }
    // Where the system's resolver configuration lies beyond the system's
    // folders (a local resolver's stub under /run), unless the network brings
    // one of its own.
    if (!places.network.contains(QStringLiteral("--user-network"))) {
        const QString resolver = realPath(QStringLiteral("/etc/resolv.conf"), seen);
        if (!resolver.isEmpty() && !isBeneath(resolver, root.shown)) {
            making.bind(resolver, resolver, true);
            root.readOnly.append(resolver);
        }
    }
    // The home, empty but for what is shown in it.
    const QStringList bound = root.shown;
    if (!places.realHome.isEmpty()) {
        making.folder(places.realHome, QStringLiteral("0755"), bound);
        if (places.home != places.realHome && !places.home.isEmpty()) {
            making.link(places.realHome, places.home);
        }
    }
    making.folder(QStringLiteral("/tmp"), QStringLiteral("1777"), bound);
    making.folder(ConfinementSandbox::kTemporaryFolder.toString(), QStringLiteral("0755"), bound);
    if (!places.runtime.isEmpty()) {
        making.folder(places.runtime, QStringLiteral("0700"), bound);
    }
    root.mounts = QStringList{QStringLiteral("--dev"),         QStringLiteral("/dev"),
                              QStringLiteral("--proc"),        QStringLiteral("/proc"),
                              QStringLiteral("--unshare-pid"), QStringLiteral("--unshare-ipc")};
    // Root's capabilities would reach past the namespaces; the program gets an
    // ordinary user's power.
    if (::geteuid() == 0) {
        root.mounts += {QStringLiteral("--cap-drop"), QStringLiteral("ALL")};
    }
    root.mounts += making.options();
    // The network after the system's folders: it may put a resolver's
    // configuration of its own over the system's, which is read by a rule of
    // its own where it lies outside them (a local resolver's stub under /run).
    root.mounts += places.network;
    for (const QString& target : bindTargets(places.network)) {
        if (!isBeneath(target, root.shown)) {
            root.readOnly.append(target);
        }
    }
    root.mounts += credentialCovers(places.credentials, root.shown, seen);
    return root;
}

} // namespace tolva::AllowedRoot
