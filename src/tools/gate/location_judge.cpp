#include "tools/gate/location_judge.h"

#include "os/paths.h"
#include "os/real_path.h"
#include "tools/exec/path_change_watch.h"
#include "tools/exec/sorted_walk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

namespace tolva {

namespace {

bool lstatItem(const QString& path, struct stat& status) {
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0;
}

bool itemExists(const QString& path) {
    struct stat status{};
    return lstatItem(path, status);
}

bool liesBelowOrIs(QStringView path, QStringView folder) {
    if (folder == u"/") {
        return true;
    }
    return path.startsWith(folder) && (path.size() == folder.size() || path.at(folder.size()) == u'/');
}

bool liesBelow(QStringView path, QStringView folder) {
    return path != folder && liesBelowOrIs(path, folder);
}

// The path in lower case as the guarded places are compared; paths are mostly
// ASCII, which needs no case tables.
QString lowerCase(const QString& path) {
    if (!std::ranges::all_of(path, [](QChar c) { return c.unicode() < 0x80; })) {
        return path.toLower();
    }
    QString lowered(path.size(), Qt::Uninitialized);
    QChar* out = lowered.data();
    for (const QChar c : path) {
        *out++ = c >= u'A' && c <= u'Z' ? QChar(c.unicode() + (u'a' - u'A')) : c;
    }
    return lowered;
}

bool isInGitFolder(const QString& lowered) {
    return lowered.contains(u"/.git/") || lowered.endsWith(u"/.git");
}

bool isIdentityName(const QString& lowered) {
    return lowered.endsWith(u"/soul.md") || lowered.endsWith(u"/mind.md") ||
           lowered.endsWith(u"/.tolva/skills") || lowered.contains(u"/.tolva/skills/") ||
           lowered.contains(u"/skills/skill-");
}

struct Location {
    QString path;
    bool exists = false;
    // The path lower-cased, as the guarded places are compared: only errs on the
    // side of asking.
    QString lowered = lowerCase(path);
    bool operator==(const Location&) const = default;
};

Location locate(const QString& absolute) {
    if (std::optional<QString> resolved = RealPath::ofExisting(absolute)) {
        return {*std::move(resolved), true};
    }
    QString resolved = RealPath::followed(absolute);
    const bool exists = itemExists(resolved);
    return {std::move(resolved), exists};
}

// Whether the folder's tree holds an identity file. Links inside it are not
// followed: removing or moving the folder leaves what they point to alone.
bool treeHoldsIdentityName(const QString& folder) {
    qsizetype seen = 0;
    bool found = false;
    SortedWalk::walk(folder, [&](const SortedWalk::Entry& entry) {
        using Step = SortedWalk::Step;
        if (++seen > LocationJudge::kFolderEntryLimit) {
            found = true;
            return Step::stop;
        }
        const QString path = folder + u'/' + entry.relativePath;
        if (LocationJudge::isIdentityPath(entry.isFolder ? path + u'/' : path)) {
            found = true;
            return Step::stop;
        }
        // Neither holds the agent's own files, and both can be very large.
        const QString name = QFileInfo(entry.relativePath).fileName();
        if (entry.isFolder && (name == u".git" || name == u"node_modules")) {
            return Step::skipContents;
        }
        return Step::descend;
    });
    return found;
}

// XDG base folders count only when absolute, as Paths reads them.
QString xdgFolder(const char* variable, const QString& fallbackUnderHome) {
    const QString value = qEnvironmentVariable(variable);
    if (!value.isEmpty() && QDir::isAbsolutePath(value)) {
        return QDir::cleanPath(value);
    }
    return QDir::cleanPath(Paths::home() + u'/' + fallbackUnderHome);
}

enum class Kind {
    // Tolva's data folder, which holds its keys, tokens and policy.
    dataFolder,
    // The rest of Tolva's state.
    tolvaState,
    // The project's .git and .tolva.
    guarded,
    // Where writes land freely.
    freeArea,
};

struct Place {
    Kind kind;
    Location location;
    bool operator==(const Place&) const = default;
};

QString dataFolder() {
    return xdgFolder("XDG_DATA_HOME", QStringLiteral(".local/share")) + QStringLiteral("/Tolva");
}

} // namespace

// The places of one environment and project, each as written and where it
// really is, kept while nothing on the way to them changes.
class LocationJudge::Places {
public:
    QList<Place> current(const QString& project) {
        const std::expected<QString, QString> temporary = Paths::privateTemporary();
        const QMutexLocker lock(&mutex_);
        if (!built_ || !sameKey(project, temporary.value_or(QString())) || watch_.changed()) {
            key_ = {qgetenv("HOME"), qgetenv("XDG_DATA_HOME"), qgetenv("XDG_CONFIG_HOME")};
            project_ = project;
            temporary_ = temporary.value_or(QString());
            built_ = rebuild(project, temporary_);
        }
        return places_;
    }

private:
    struct Resolution {
        QList<Place> places;
        // Every path looked at on the way, and where each place leads.
        QStringList paths;
        bool operator==(const Resolution&) const = default;
    };

    static QList<std::pair<Kind, QString>> written(const QString& project, const QString& temporary) {
        QList<std::pair<Kind, QString>> places{
            {Kind::dataFolder, dataFolder()},
            {Kind::tolvaState, Paths::tolvaHome()},
            {Kind::tolvaState,
             xdgFolder("XDG_CONFIG_HOME", QStringLiteral(".config")) + QStringLiteral("/Tolva")},
        };
        // The agent's identity items, where links inside its folders lead them.
        const auto identityOf = [&places](const QString& tolvaFolder) {
            for (const char* item : {"/skills", "/SOUL.md", "/MIND.md"}) {
                places.append({Kind::tolvaState, tolvaFolder + QString::fromLatin1(item)});
            }
        };
        identityOf(Paths::tolvaHome());
        if (!project.isEmpty()) {
            places.append({Kind::guarded, project + QStringLiteral("/.git")});
            places.append({Kind::guarded, project + QStringLiteral("/.tolva")});
            identityOf(project + QStringLiteral("/.tolva"));
            places.append({Kind::freeArea, project});
        }
        if (!temporary.isEmpty()) {
            places.append({Kind::freeArea, temporary});
        }
        return places;
    }

    static Resolution resolve(const QString& project, const QString& temporary) {
        Resolution resolution;
        const QString home = RealPath::followed(QDir::cleanPath(Paths::home()), &resolution.paths);
        for (const auto& [kind, path] : written(project, temporary)) {
            const QString cleaned = QDir::cleanPath(path);
            resolution.paths.append(cleaned);
            const QString real = RealPath::followed(cleaned, &resolution.paths);
            const bool exists = itemExists(real);
            // A project opened on the home folder, or above it, would free every
            // start-up file and autostart entry there: it frees nothing.
            if (kind == Kind::freeArea && liesBelowOrIs(home, real)) {
                continue;
            }
            // A free area counts only where it really is: a link named like the
            // project must not make its target free.
            if (kind != Kind::freeArea) {
                resolution.places.append({kind, {cleaned, exists}});
            }
            if (real != cleaned || kind == Kind::freeArea) {
                resolution.places.append({kind, {real, exists}});
            }
            resolution.paths.append(real);
        }
        return resolution;
    }

    // Whether the environment and the project are those the places were learnt
    // for, compared where they stand, as this runs for every call.
    bool sameKey(const QString& project, const QString& temporary) const {
        const auto same = [](const QByteArray& kept, const char* variable) {
            const char* value = std::getenv(variable);
            return value ? kept == QByteArrayView(value) : kept.isNull();
        };
        return key_.size() == 3 && same(key_[0], "HOME") && same(key_[1], "XDG_DATA_HOME") &&
               same(key_[2], "XDG_CONFIG_HOME") && project_ == project && temporary_ == temporary;
    }

    // Whether what was learnt may be kept: resolved again once the watch is set, so
    // a change made before the watch saw it cannot go unnoticed.
    bool rebuild(const QString& project, const QString& temporary) {
        const Resolution first = resolve(project, temporary);
        watch_.watch(first.paths);
        const Resolution second = resolve(project, temporary);
        places_ = second.places;
        return second == first;
    }

    QMutex mutex_;
    bool built_ = false;
    QByteArrayList key_;
    QString project_;
    QString temporary_;
    QList<Place> places_;
    PathChangeWatch watch_;
};

LocationJudge::LocationJudge() : places_(std::make_unique<Places>()) {}

LocationJudge::~LocationJudge() = default;

QString LocationJudge::realPath(const QString& path) {
    return locate(path).path;
}

bool LocationJudge::isIdentityPath(const QString& path) {
    return isIdentityName(lowerCase(path));
}

LocationJudge::Located LocationJudge::located(const QString& target) {
    Location found = locate(target.startsWith(u'/') ? target : QDir::currentPath() + u'/' + target);
    return {std::move(found.path), found.exists};
}

LocationJudge::Verdict LocationJudge::write(const QString& target, const QString& project, bool wholeTree,
                                            const Located& located) const {
    const QString absolute = target.startsWith(u'/') ? target : QDir::currentPath() + u'/' + target;
    const QString standardized = QDir::cleanPath(absolute);
    const QString loweredStandardized = lowerCase(standardized);
    if (isIdentityName(loweredStandardized)) {
        return {Landing::tolvaState, standardized};
    }
    // From the path as given: a ".." after a link leaves the link's target, not
    // the link's folder.
    const Location real{located.path, located.exists};
    if (isIdentityName(real.lowered)) {
        return {Landing::tolvaState, real.path};
    }
    const QList<Place> places = places_->current(project.isEmpty() ? QString() : QDir::cleanPath(project));
    for (const Place& place : places) {
        if (place.kind == Kind::freeArea) {
            continue;
        }
        const Location& guarded = place.location;
        // In or at it; or a folder that holds it, written whole or not there yet
        // (whatever is put there would hold it).
        const bool inIt = liesBelowOrIs(real.lowered, guarded.lowered) ||
                          liesBelowOrIs(loweredStandardized, guarded.lowered);
        const bool holdsIt = (wholeTree || !real.exists) && (guarded.exists || !real.exists) &&
                             liesBelow(guarded.lowered, real.lowered);
        if (inIt || holdsIt) {
            return {place.kind == Kind::guarded ? Landing::outside : Landing::tolvaState, real.path};
        }
    }
    // A nested repository's .git (a submodule's, a vendored clone's) decides what
    // git runs there just as the project's own does.
    if (isInGitFolder(real.lowered) || isInGitFolder(loweredStandardized)) {
        return {Landing::outside, real.path};
    }
    if (wholeTree && real.exists && QFileInfo(real.path).isDir() && treeHoldsIdentityName(real.path)) {
        return {Landing::tolvaState, real.path};
    }
    // Free places compare exactly: a folder whose name differs only in letter
    // case is another folder.
    const auto free = std::ranges::find_if(places, [&real](const Place& place) {
        return place.kind == Kind::freeArea && liesBelowOrIs(real.path, place.location.path);
    });
    if (free == places.end()) {
        return {Landing::outside, real.path};
    }
    return {Landing::free, real.path, free->location.path};
}

std::expected<QString, QString> LocationJudge::read(const QString& target, const QString& project,
                                                   const Located& located) const {
    const QString absolute = target.startsWith(u'/') ? target : QDir::currentPath() + u'/' + target;
    const QString loweredStandardized = lowerCase(QDir::cleanPath(absolute));
    const Location real{located.path, located.exists};
    const QList<Place> places = places_->current(project.isEmpty() ? QString() : QDir::cleanPath(project));
    // The data folder as written and where it leads.
    for (const Place& place : places) {
        if (place.kind != Kind::dataFolder) {
            continue;
        }
        const QString& data = place.location.lowered;
        if (liesBelowOrIs(real.lowered, data) || liesBelowOrIs(loweredStandardized, data) ||
            liesBelow(data, real.lowered)) {
            return std::unexpected(
                QStringLiteral("Error: %1 is or holds Tolva's own data folder, which keeps "
                               "its keys, tokens and policy; no tool reads it.")
                    .arg(real.path));
        }
    }
    return real.path;
}

} // namespace tolva
