#include "tools/gate/location_judge.h"

#include "os/credential_places.h"
#include "os/held_folder.h"
#include "os/paths.h"
#include "os/real_path.h"
#include "tools/exec/judged_places.h"
#include "tools/exec/path_change_watch.h"
#include "tools/exec/sorted_walk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace tolva {

namespace {

bool lstatItem(const QString& path, struct stat& status) {
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0;
}

bool itemExists(const QString& path) {
    struct stat status{};
    return lstatItem(path, status);
}

bool liesBelow(QStringView path, QStringView folder) {
    return path != folder && RealPath::liesBelowOrIs(path, folder);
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
    // A place of the user's credentials: what reads it is decided apart.
    credential,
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

// A target as the judgements take it, found once for a while.
struct Target {
    // As given, made absolute and standard, and lower-cased.
    QString standardized;
    QString loweredStandardized;
    // Where it really is.
    Location real;
    bool operator==(const Target&) const = default;
};

// The process environment as it stood at one look, told from any later one
// without reading its entries: setenv(), unsetenv() and putenv() each change the
// table of entries (where it lies, its length or an entry's address), and a
// value written over in place (a putenv() buffer) shows in the values kept of
// the variables looked at.
class EnvironmentStamp {
public:
    // `values`: the looked-at variables' values (null: unset) as they stand in
    // the environment now.
    void take(std::span<const char* const> values) {
        table_ = environ;
        entries_.clear();
        for (char** entry = environ; entry && *entry; ++entry) {
            entries_.push_back(*entry);
        }
        entries_.push_back(nullptr);
        values_.clear();
        for (const char* value : values) {
            if (value) {
                values_.emplace_back(value, QByteArray(value));
            }
        }
    }

    bool holds() const {
        if (!table_ || environ != table_) {
            return false;
        }
        // Entry by entry up to the end of the table, so nothing past its end is read.
        for (std::size_t i = 0;; ++i) {
            if (environ[i] != entries_[i]) {
                return false;
            }
            if (!environ[i]) {
                break;
            }
        }
        return std::ranges::all_of(values_, [](const auto& value) {
            return std::strcmp(value.first, value.second.constData()) == 0;
        });
    }

private:
    char** table_ = nullptr;
    // The table's entries with its closing null.
    std::vector<char*> entries_;
    // Where each set variable's value lies, and what it held.
    std::vector<std::pair<const char*, QByteArray>> values_;
};

// Where a write of `found` lands among `places`.
LocationJudge::Verdict writeVerdict(const Target& found, const QList<Place>& places, bool wholeTree) {
    using Landing = LocationJudge::Landing;
    const QString& standardized = found.standardized;
    const QString& loweredStandardized = found.loweredStandardized;
    if (isIdentityName(loweredStandardized)) {
        return {Landing::tolvaState, standardized};
    }
    // From the path as given: a ".." after a link leaves the link's target, not
    // the link's folder.
    const Location& real = found.real;
    if (isIdentityName(real.lowered)) {
        return {Landing::tolvaState, real.path};
    }
    for (const Place& place : places) {
        if (place.kind == Kind::freeArea || place.kind == Kind::credential) {
            continue;
        }
        const Location& guarded = place.location;
        // In or at it; or a folder that holds it, written whole or not there yet
        // (whatever is put there would hold it).
        const bool inIt = RealPath::liesBelowOrIs(real.lowered, guarded.lowered) ||
                          RealPath::liesBelowOrIs(loweredStandardized, guarded.lowered);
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
        return place.kind == Kind::freeArea && RealPath::liesBelowOrIs(real.path, place.location.path);
    });
    if (free == places.end()) {
        return {Landing::outside, real.path};
    }
    return {Landing::free, real.path, free->location.path};
}

// Whether a read of `found` reaches `guarded`: it reads there (as written, or
// where it really is), or it reads a folder that holds it.
bool reaches(const Target& found, const Location& guarded) {
    const QString& lowered = guarded.lowered;
    return RealPath::liesBelowOrIs(found.real.lowered, lowered) ||
           RealPath::liesBelowOrIs(found.loweredStandardized, lowered) ||
           liesBelow(lowered, found.real.lowered);
}

// Where a read of `found` really reads and what it reaches, or why it is
// refused, among `places`.
std::expected<LocationJudge::Read, QString> readVerdict(const Target& found, const QList<Place>& places) {
    using Reach = LocationJudge::Read::Reach;
    const Location& real = found.real;
    // The data folder as written and where it leads.
    for (const Place& place : places) {
        if (place.kind == Kind::dataFolder && reaches(found, place.location)) {
            return std::unexpected(
                QStringLiteral("Error: %1 is or holds Tolva's own data folder, which keeps "
                               "its keys, tokens and policy; no tool reads it.")
                    .arg(real.path));
        }
    }
    for (const Place& place : places) {
        if (place.kind == Kind::credential && reaches(found, place.location)) {
            return LocationJudge::Read{real.path, Reach::credentials, place.location.path};
        }
    }
    const bool free = std::ranges::any_of(places, [&real](const Place& place) {
        return place.kind == Kind::freeArea && RealPath::liesBelowOrIs(real.path, place.location.path);
    });
    return LocationJudge::Read{real.path, free ? Reach::free : Reach::outside, {}};
}

} // namespace

// The places of one environment and project as they stood at one look, each as
// written and where it really is, and the folders writes are held beneath.
struct LocationJudge::Now::Standing {
    QList<Place> places;
    QHash<QString, std::shared_ptr<const HeldFolder>> held;
    // Which look this is: judgements made under one hold under it alone.
    quint64 look = 0;
};

// The places, and the targets calls named, kept while nothing on the way to
// them changes. Learning the places afresh for each call would cost about
// 1 ms instead of 2.3 us (bench/tool_dispatch_bench.cpp,
// BM_DispatchReadOnlyCallThroughTheGate, release, machine loaded at once its
// cores), and each target learnt afresh 16 us instead of 2.3 us.
class LocationJudge::Places {
public:
    // `given`: the project as the call names it.
    std::shared_ptr<const Now::Standing> current(const QString& given) {
        const QMutexLocker lock(&mutex_);
        // Calls name the project as the last one did: it is made standard once.
        if (given != givenProject_) {
            givenProject_ = given;
            standardProject_ = JudgedPlaces::clean(given);
        }
        const QString& project = standardProject_;
        // Once made, the private temporary folder is the process's for good.
        if (madeTemporary_.isEmpty()) {
            madeTemporary_ = Paths::privateTemporary().value_or(QString());
        }
        watch_.update();
        if (!known_ || !sameKey(project, madeTemporary_) || !watch_.holds(*known_)) {
            key_.clear();
            for (const std::string_view variable : kKeyVariables) {
                key_.append(qgetenv(variable.data()));
            }
            environment_.take(keyValues());
            project_ = project;
            temporary_ = madeTemporary_;
            rebuild(project, temporary_);
        }
        return standing_;
    }

    Target target(const QString& given) {
        const QMutexLocker lock(&mutex_);
        KnownTarget fresh;
        return known(given, fresh).target;
    }

    // The judgements of a target under one look at the places: made once, and
    // kept with the target while neither changes. A write of a whole tree looks
    // into the tree, which no watch follows, so it is judged afresh each time.
    LocationJudge::Verdict write(const QString& given, const Now::Standing& standing, bool wholeTree) {
        if (wholeTree) {
            return writeVerdict(target(given), standing.places, true);
        }
        const QMutexLocker lock(&mutex_);
        KnownTarget fresh;
        KnownTarget& found = judgedUnder(known(given, fresh), standing);
        if (!found.write) {
            found.write = writeVerdict(found.target, standing.places, false);
        }
        return *found.write;
    }

    std::expected<LocationJudge::Read, QString> read(const QString& given, const Now::Standing& standing) {
        const QMutexLocker lock(&mutex_);
        KnownTarget fresh;
        KnownTarget& found = judgedUnder(known(given, fresh), standing);
        if (!found.read) {
            found.read = readVerdict(found.target, standing.places);
        }
        return *found.read;
    }

private:
    struct Resolution {
        Target target;
        // Every path looked at on the way.
        QStringList paths;
        bool operator==(const Resolution&) const = default;
    };

    static Resolution resolve(const QString& absolute) {
        Resolution resolution;
        resolution.target.standardized = QDir::cleanPath(absolute);
        resolution.target.loweredStandardized = lowerCase(resolution.target.standardized);
        std::optional<QString> existing = RealPath::ofExisting(absolute);
        // The system walked exactly the path as given: no link on the way.
        if (existing && *existing == absolute) {
            resolution.target.real = {*std::move(existing), true};
            resolution.paths = {absolute};
            return resolution;
        }
        QString followed = RealPath::followed(absolute, &resolution.paths);
        if (existing) {
            resolution.target.real = {*std::move(existing), true};
        } else {
            const bool exists = itemExists(followed);
            resolution.target.real = {std::move(followed), exists};
        }
        return resolution;
    }

    struct Guarded {
        QList<Place> places;
        // Every path looked at on the way, and where each place leads.
        QStringList paths;
        bool operator==(const Guarded&) const = default;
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
        for (const QString& credential : CredentialPlaces::named()) {
            places.append({Kind::credential, credential});
        }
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

    // Where places really are, each folder above them followed once for all
    // the places in it: most places lie in a few folders (the home, its
    // configuration and data folders).
    class FollowedFolders {
    public:
        explicit FollowedFolders(QStringList& visited) : visited_(visited) {}

        // `cleaned` (absolute, clean) where it really is, and whether it is there.
        Location of(const QString& cleaned) {
            const qsizetype slash = cleaned.lastIndexOf(u'/');
            if (slash <= 0) {
                const QString real = RealPath::followed(cleaned, &visited_);
                return {real, itemExists(real)};
            }
            const QString parent = cleaned.left(slash);
            auto folder = folders_.constFind(parent);
            if (folder == folders_.cend()) {
                folder = folders_.insert(parent, RealPath::followed(parent, &visited_));
            }
            const QString candidate = (*folder == u"/" ? QString() : *folder) + cleaned.mid(slash);
            visited_.append(candidate);
            struct stat status{};
            if (!lstatItem(candidate, status)) {
                return {candidate, false};
            }
            if (!S_ISLNK(status.st_mode)) {
                return {candidate, true};
            }
            const QString real = RealPath::followed(candidate, &visited_);
            return {real, itemExists(real)};
        }

    private:
        QStringList& visited_;
        QHash<QString, QString> folders_;
    };

    static Guarded resolve(const QString& project, const QString& temporary) {
        Guarded resolution;
        const QString home = RealPath::followed(QDir::cleanPath(Paths::home()), &resolution.paths);
        FollowedFolders followed(resolution.paths);
        for (const auto& [kind, path] : written(project, temporary)) {
            const QString cleaned = QDir::cleanPath(path);
            resolution.paths.append(cleaned);
            const Location found = followed.of(cleaned);
            const QString& real = found.path;
            const bool exists = found.exists;
            // A project opened on the home folder, or above it, would free every
            // start-up file and autostart entry there: it frees nothing.
            if (kind == Kind::freeArea && RealPath::liesBelowOrIs(home, real)) {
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
    // for, compared where they stand, as this runs for every call: an
    // environment that did not change at all holds the same key.
    bool sameKey(const QString& project, const QString& temporary) {
        if (key_.size() != kKeyVariables.size() || project_ != project || temporary_ != temporary) {
            return false;
        }
        if (environment_.holds()) {
            return true;
        }
        const std::array<const char*, kKeyVariables.size()> values = keyValues();
        for (std::size_t i = 0; i < values.size(); ++i) {
            const QByteArray& kept = key_.at(qsizetype(i));
            if (values[i] ? kept != QByteArrayView(values[i]) : !kept.isNull()) {
                return false;
            }
        }
        environment_.take(values);
        return true;
    }

    // What the places are named by: the home and the XDG folders, and where the
    // session keeps the display's and the session manager's cookies.
    static constexpr std::array<std::string_view, 5> kKeyVariables{"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME",
                                                                   "XAUTHORITY", "ICEAUTHORITY"};

    // The value of each variable of the key, as getenv() finds it, in one pass
    // over the environment.
    static std::array<const char*, kKeyVariables.size()> keyValues() {
        // The first letters of the names, so that most variables are passed over at once.
        static constexpr std::array<bool, 256> kFirstLetters = [] {
            std::array<bool, 256> letters{};
            for (const std::string_view name : kKeyVariables) {
                letters[static_cast<unsigned char>(name[0])] = true;
            }
            return letters;
        }();
        std::array<const char*, kKeyVariables.size()> values{};
        for (char** entry = environ; entry && *entry; ++entry) {
            const char* text = *entry;
            if (!kFirstLetters[static_cast<unsigned char>(text[0])]) {
                continue;
            }
            for (std::size_t i = 0; i < kKeyVariables.size(); ++i) {
                const std::string_view name = kKeyVariables[i];
                if (!values[i] && text[0] == name[0] && std::strncmp(text, name.data(), name.size()) == 0 &&
                    text[name.size()] == '=') {
                    values[i] = text + name.size() + 1;
                }
            }
        }
        return values;
    }

    // Learns the places afresh. They are kept only where a second look, once the
    // watch is set, finds them as the first did, so a change made before the
    // watch saw it cannot go unnoticed; and the folders writes are held beneath,
    // opened between the two looks, only where no change came in meanwhile.
    void rebuild(const QString& project, const QString& temporary) {
        const Guarded first = resolve(project, temporary);
        std::optional<PathChangeWatch::Watched> watched = watch_.watch(first.paths);
        auto standing = std::make_shared<Now::Standing>();
        for (const QString& folder : heldFolders(first.places)) {
            if (std::expected<HeldFolder, int> held = HeldFolder::open(folder)) {
                standing->held.insert(folder, std::make_shared<const HeldFolder>(*std::move(held)));
            }
        }
        const Guarded second = resolve(project, temporary);
        watch_.update();
        const bool kept = watched && second == first && watch_.holds(*watched);
        standing->places = second.places;
        standing->look = ++looks_;
        if (!kept) {
            standing->held.clear();
        }
        known_ = kept ? std::move(watched) : std::nullopt;
        standing_ = std::move(standing);
    }

    // The root and the free areas where they really are.
    static QStringList heldFolders(const QList<Place>& places) {
        QStringList folders{QStringLiteral("/")};
        for (const Place& place : places) {
            if (place.kind == Kind::freeArea && !folders.contains(place.location.path)) {
                folders.append(place.location.path);
            }
        }
        return folders;
    }

    struct KnownTarget {
        Target target;
        PathChangeWatch::Watched watched;
        // The look at the places the judgements below were made under.
        quint64 look = 0;
        std::optional<LocationJudge::Verdict> write;
        std::optional<std::expected<LocationJudge::Read, QString>> read;
    };

    // The target `given` names as known, learnt now where it was not or no
    // longer holds; `fresh` takes one that cannot be kept. Under the lock.
    KnownTarget& known(const QString& given, KnownTarget& fresh) {
        const QString absolute = given.startsWith(u'/') ? given : QDir::currentPath() + u'/' + given;
        if (const auto found = targets_.find(absolute); found != targets_.end()) {
            if (watch_.holds(found->second.watched)) {
                return found->second;
            }
            targets_.erase(found);
        }
        // Kept for a while only: a call names a few, a conversation a few hundred.
        constexpr qsizetype kTargetsKept = 2048;
        if (targets_.size() >= kTargetsKept) {
            targets_.clear();
        }
        const Resolution first = resolve(absolute);
        bool added = true;
        std::optional<PathChangeWatch::Watched> watched = watch_.watch(first.paths, &added);
        if (!watched) {
            fresh.target = first.target;
            return fresh;
        }
        // Once the watch is set, a change of a folder it had to add shows; one
        // made before, only in a second look.
        if (added) {
            Resolution second = resolve(absolute);
            if (second != first) {
                fresh.target = std::move(second.target);
                return fresh;
            }
        }
        return targets_.insert_or_assign(absolute, KnownTarget{first.target, *std::move(watched)})
            .first->second;
    }

    // `target` with what was judged of it under another look forgotten.
    static KnownTarget& judgedUnder(KnownTarget& target, const Now::Standing& standing) {
        if (target.look != standing.look) {
            target.look = standing.look;
            target.write.reset();
            target.read.reset();
        }
        return target;
    }

    QMutex mutex_;
    QByteArrayList key_;
    EnvironmentStamp environment_;
    QString givenProject_;
    QString standardProject_;
    QString project_;
    QString temporary_;
    QString madeTemporary_;
    // What the places were learnt from, while it holds.
    std::optional<PathChangeWatch::Watched> known_;
    std::shared_ptr<const Now::Standing> standing_ = std::make_shared<const Now::Standing>();
    // Every path a call reads or writes is looked up here: its characters are
    // hashed as they are, which costs a fraction of the seeded hash of a long
    // path, and the map is small and bounded (kTargetsKept), so no set of names
    // can make a lookup cost much more.
    struct PathHash {
        std::size_t operator()(const QString& path) const noexcept {
            return std::hash<std::u16string_view>{}(
                std::u16string_view(QStringView(path).utf16(), std::size_t(path.size())));
        }
    };
    std::unordered_map<QString, KnownTarget, PathHash> targets_;
    quint64 looks_ = 0;
    PathChangeWatch watch_;
};

LocationJudge::LocationJudge() : places_(std::make_unique<Places>()) {}

LocationJudge::~LocationJudge() = default;

LocationJudge::Now LocationJudge::now(const QString& project) {
    return Now(*places_, places_->current(project));
}

QString LocationJudge::realPath(const QString& path) {
    return locate(path).path;
}

bool LocationJudge::isIdentityPath(const QString& path) {
    return isIdentityName(lowerCase(path));
}

LocationJudge::Located LocationJudge::Now::located(const QString& target) const {
    Target found = places_->target(target);
    return {std::move(found.real.path), found.real.exists};
}

std::shared_ptr<const HeldFolder> LocationJudge::Now::held(const QString& path) const {
    return standing_->held.value(path);
}

LocationJudge::Verdict LocationJudge::Now::write(const QString& target, bool wholeTree) const {
    return places_->write(target, *standing_, wholeTree);
}

std::expected<LocationJudge::Read, QString> LocationJudge::Now::read(const QString& target) const {
    return places_->read(target, *standing_);
}

} // namespace tolva
