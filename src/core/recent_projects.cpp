/*
 * Works out what kind of project a folder holds and keeps the list of recently opened ones in a
 * JSON file. A change starts from a copy of recents_, edits it and hands it to normalizeAndSave(),
 * which sorts, cuts, publishes and then writes it. The file is read only in the constructor;
 * afterwards the list in memory is the one that counts, and a failed write is logged without
 * undoing the change. unreadable_ links load() and save(): while it is set, save() must first get
 * the old file out of the way.
 */
#include "core/recent_projects.h"

#include "core/standardized_path.h"
#include "os/atomic_file.h"
#include "os/paths.h"
#include "os/tolva_logger.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace tolva {

namespace {

namespace recent_key {
// Shared by encodeProject() and decodeProject(), so both sides agree on the keys. They are also
// the stored format: a changed text no longer matches files already written.
const QString name = QStringLiteral("name");
const QString rootPath = QStringLiteral("rootPath");
const QString kind = QStringLiteral("kind");
const QString containerPath = QStringLiteral("containerPath");
const QString lastOpenedAt = QStringLiteral("lastOpenedAt");
const QString isPinned = QStringLiteral("isPinned");
} // namespace recent_key

QString absoluteStandardizedPath(const QString& path) {
    const QString standardized = standardizedPath(path);
    // A relative path is resolved against the process's current folder: with /home/u current,
    // "app" becomes /home/u/app. Identity is compared as plain text, so a relative path must not
    // get into rootPath.
    return QDir::isAbsolutePath(standardized)
               ? standardized
               : QDir::cleanPath(QDir::current().absoluteFilePath(standardized));
}

QString lastComponent(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    // The root folder has no last component of its own.
    return name.isEmpty() ? path : name;
}

QString joined(const QString& folder, const QString& entry) {
    // A root of "/" already ends in the separator, so "App.xcodeproj" gives "/App.xcodeproj" and
    // not a doubled slash.
    return folder.endsWith(u'/') ? folder + entry : folder + u'/' + entry;
}

// The entry names directly inside `folder`, hidden ones included, in text order.
QStringList sortedEntryNames(const QString& folder) {
    QStringList names = QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    // QDir is told not to sort, and plain QString comparison does it instead, so the order, and
    // with it the entry detect() picks, does not depend on the locale.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

Project Project::detect(const QString& path, Date now) {
    Project project;
    project.rootPath = absoluteStandardizedPath(path);
    project.name = lastComponent(project.rootPath);
    project.lastOpenedAt = now;

    const QStringList names = sortedEntryNames(project.rootPath);
    // The first match in sorted order, case-sensitive: of B.xcodeproj and A.xcodeproj it gives
    // A.xcodeproj. Only the name is tested, not whether the entry is a file or a folder.
    const auto firstEndingIn = [&](QStringView suffix) -> std::optional<QString> {
        const auto found = std::find_if(names.cbegin(), names.cend(),
                                        [&](const QString& name) { return name.endsWith(suffix); });
        return found == names.cend() ? std::nullopt : std::optional(*found);
    };
    // The order of these tests is the precedence. A folder with App.xcworkspace, App.xcodeproj and
    // Package.swift counts as a workspace, and containerPath then names the workspace.
    if (const auto workspace = firstEndingIn(u".xcworkspace")) {
        project.kind = ProjectKind::xcworkspace;
        project.containerPath = joined(project.rootPath, *workspace);
    } else if (const auto xcodeProject = firstEndingIn(u".xcodeproj")) {
        project.kind = ProjectKind::xcodeproj;
        project.containerPath = joined(project.rootPath, *xcodeProject);
    } else if (names.contains(QStringLiteral("Package.swift"))) {
        project.kind = ProjectKind::spmPackage;
    } else {
        project.kind = ProjectKind::plainFolder;
    }
    return project;
}

QJsonObject encodeProject(const Project& project) {
    QJsonObject object{
        {recent_key::name, project.name},
        {recent_key::rootPath, project.rootPath},
        {recent_key::kind, rawValue(project.kind)},
        {recent_key::lastOpenedAt, JsonEncode::date(project.lastOpenedAt)},
        {recent_key::isPinned, project.isPinned},
    };
    // The key is left out when there is no container, which is why decodeProject() reads this one
    // as optional.
    JsonEncode::insertIfPresent(object, recent_key::containerPath, project.containerPath);
    return object;
}

Decoded<Project> decodeProject(const QJsonValue& value, const QString& path) {
    JsonDecoder d(value, path);
    Project project;
    project.name = d.string(recent_key::name);
    project.rootPath = d.string(recent_key::rootPath);
    project.kind = d.enumeration<ProjectKind>(recent_key::kind);
    project.containerPath = d.optionalString(recent_key::containerPath);
    project.lastOpenedAt = d.date(recent_key::lastOpenedAt);
    project.isPinned = d.boolean(recent_key::isPinned);
    return d.finish(std::move(project));
}

QByteArray encodeProjectsJson(const QList<Project>& projects) {
    return JsonEncode::compact(JsonEncode::array(projects, encodeProject));
}

// Text that does not parse and elements that do not decode both come back as an error, which
// load() records as the reason the file is unreadable.
Decoded<QList<Project>> decodeProjectsJson(const QByteArray& bytes) {
    const auto parsed = parseJson(bytes);
    if (!parsed) {
        return std::unexpected(parsed.error());
    }
    return decodeJsonArray<Project>(
        *parsed, [](const QJsonValue& element, const QString& path) { return decodeProject(element, path); });
}

ProjectStore& ProjectStore::shared() {
    static ProjectStore store(defaultFilePath());
    return store;
}

QString ProjectStore::defaultFilePath() {
    return Paths::tolvaHome() + QStringLiteral("/recent-projects.json");
}

// The clock is kept by reference and must outlive the store. Loading here emits no signal, so a
// new owner reads recents() once instead of waiting for recentsChanged.
ProjectStore::ProjectStore(QString filePath, const Clock& clock, QObject* parent)
    : QObject(parent), filePath_(std::move(filePath)), clock_(clock) {
    load();
}

void ProjectStore::load() {
    AtomicFile::removeStaleTemporaries(filePath_, TolvaLogger::persistence());
    const auto bytes = AtomicFile::read(filePath_);
    // There are three outcomes: an error marks the file unreadable, bytes are decoded, and a read
    // that succeeds without bytes leaves the list empty with nothing to protect.
    if (!bytes) {
        unreadable_ = bytes.error();
    } else if (*bytes) {
        auto decoded = decodeProjectsJson(**bytes);
        if (decoded) {
            // Kept as stored: a hand-edited list is sorted and cut at the next change.
            recents_ = std::move(*decoded);
        } else {
            unreadable_ = decoded.error().description();
        }
    }
    // Set it aside at once, so no later save (of this or another launch) can
    // replace the projects in it.
    (void)setAsideUnreadable();
}

// Returns true when nothing unreadable blocks filePath_. After a failed move unreadable_ stays
// set, so the next save() tries again; after success it is cleared and later saves go straight to
// writing.
bool ProjectStore::setAsideUnreadable() {
    if (!unreadable_) {
        return true;
    }
    // Gone meanwhile (the user removed it): nothing left to protect.
    if (QFileInfo::exists(filePath_) &&
        !AtomicFile::moveAside(filePath_, *unreadable_, TolvaLogger::persistence())) {
        return false;
    }
    unreadable_.reset();
    return true;
}

void ProjectStore::setCurrent(std::optional<Project> project) {
    // Compares every field, lastOpenedAt included, so opening the same folder again at a later
    // time still counts as a change and is announced.
    if (current_ == project) {
        return;
    }
    current_ = std::move(project);
    Q_EMIT currentChanged();
}

void ProjectStore::noteProjectOpened(const QString& path) {
    if (path.isEmpty()) {
        setCurrent(std::nullopt);
        return;
    }
    Project project = Project::detect(path, clock_.now());
    QList<Project> projects = recents_;
    const auto listed = std::find_if(projects.cbegin(), projects.cend(),
                                     [&](const Project& p) { return p.rootPath == project.rootPath; });
    if (listed != projects.cend()) {
        // The pin has to be copied before removeIf() below, which takes out the listed entry and
        // invalidates the iterator.
        project.isPinned = listed->isPinned;
    }
    projects.removeIf([&](const Project& p) { return p.rootPath == project.rootPath; });
    // Removing the old entry first keeps rootPath unique. Appending at the end is enough, since
    // normalizeAndSave() moves the entry to its place by time.
    projects.append(project);
    // Must follow the append, as it moves from project. Listeners to currentChanged still see the
    // old recents(), because the list is replaced afterwards.
    setCurrent(std::move(project));
    normalizeAndSave(std::move(projects));
}

void ProjectStore::togglePin(const QString& rootPath) {
    QList<Project> projects = recents_;
    // The non-const begin() detaches this copy from recents_, so the flip below leaves the
    // published list alone and normalizeAndSave() can see the difference.
    const auto listed = std::find_if(projects.begin(), projects.end(),
                                     [&](const Project& p) { return p.rootPath == rootPath; });
    if (listed == projects.end()) {
        return;
    }
    listed->isPinned = !listed->isPinned;
    normalizeAndSave(std::move(projects));
}

void ProjectStore::remove(const QString& rootPath) {
    QList<Project> projects = recents_;
    projects.removeIf([&](const Project& p) { return p.rootPath == rootPath; });
    normalizeAndSave(std::move(projects));
}

void ProjectStore::normalizeAndSave(QList<Project> projects) {
    // Stable, so projects with the same pin state and the same time keep their relative order.
    std::stable_sort(projects.begin(), projects.end(), [](const Project& a, const Project& b) {
        if (a.isPinned != b.isPinned) {
            return a.isPinned;
        }
        return a.lastOpenedAt > b.lastOpenedAt;
    });
    QList<Project> kept;
    int unpinnedKept = 0;
    for (Project& project : projects) {
        // The counter moves only for unpinned projects, as the test for a pin comes first. With 3
        // pinned and 22 unpinned, all 3 and the 20 latest unpinned stay, and the two opened
        // longest ago drop out.
        if (project.isPinned || unpinnedKept++ < unpinnedCap) {
            kept.append(std::move(project));
        }
    }

    if (kept != recents_) {
        recents_ = std::move(kept);
        Q_EMIT recentsChanged();
    }
    // Runs even when the list did not change, which gives an earlier failed write another chance.
    save();
}

void ProjectStore::save() {
    if (!setAsideUnreadable()) {
        const QString why =
            QStringLiteral("%1 cannot be read and could not be moved aside; it is not overwritten")
                .arg(filePath_);
        qCCritical(TolvaLogger::persistence, "ProjectStore save failed: %s", qUtf8Printable(why));
        return;
    }
    const QString folder = QFileInfo(filePath_).absolutePath();
    if (!QDir().mkpath(folder)) {
        qCCritical(TolvaLogger::persistence, "ProjectStore save failed: %s",
                   qUtf8Printable(QStringLiteral("cannot create folder %1").arg(folder)));
        return;
    }
    // Writes the whole list, so after a failure the next successful save also carries the changes
    // that were missed.
    if (const auto written = AtomicFile::write(filePath_, encodeProjectsJson(recents_)); !written) {
        qCCritical(TolvaLogger::persistence, "ProjectStore save failed: %s", qUtf8Printable(written.error()));
    }
}

} // namespace tolva

#include "moc_recent_projects.cpp"
