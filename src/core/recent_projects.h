#pragma once

#include "core/json_coding.h"
#include "core/raw_enum.h"
#include "os/clock.h"
#include "os/date.h"

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QString>
#include <optional>

namespace tolva {

enum class ProjectKind { xcworkspace, xcodeproj, spmPackage, plainFolder };

template<> struct RawValues<ProjectKind> {
    static constexpr std::pair<ProjectKind, std::u16string_view> table[] = {
        {ProjectKind::xcworkspace, u"xcworkspace"},
        {ProjectKind::xcodeproj, u"xcodeproj"},
        {ProjectKind::spmPackage, u"spmPackage"},
        {ProjectKind::plainFolder, u"plainFolder"},
    };
};

// A project folder the user has worked in. Its identity is rootPath.
struct Project {
    // The last component of rootPath.
    QString name;
    // Absolute and standardized; unique within the recent list.
    QString rootPath;
    ProjectKind kind = ProjectKind::plainFolder;
    // The workspace or project entry, for the two kinds that have one.
    std::optional<QString> containerPath;
    Date lastOpenedAt;
    // Pinned projects come first and are never dropped.
    bool isPinned = false;

    const QString& id() const { return rootPath; }
    bool operator==(const Project&) const = default;

    // The project at `path`: "~" expanded, made absolute against the current
    // folder, "." and ".." resolved, the trailing "/" dropped (symbolic links are
    // kept as written), and its kind read from the names directly inside it. A
    // folder that cannot be listed is a plain folder. Opened at `now`, not pinned.
    static Project detect(const QString& path, Date now);
};

QJsonObject encodeProject(const Project& project);
Decoded<Project> decodeProject(const QJsonValue& value, const QString& path = {});
// The stored form of the recent list: a compact JSON array in list order.
QByteArray encodeProjectsJson(const QList<Project>& projects);
Decoded<QList<Project>> decodeProjectsJson(const QByteArray& bytes);

// The current project and the recent projects, kept in ~/.tolva/recent-projects.json.
// The file is read once, when the store is made; every change rewrites it whole
// and atomically. The list is kept sorted (pinned first, then most recently
// opened) and bounded to unpinnedCap unpinned projects.
//
// A file that exists but cannot be read or decoded gives an empty list and is
// moved aside (and logged) before anything can replace it; while it cannot be
// moved, saves leave it alone and log the failure.
class ProjectStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::optional<tolva::Project> current READ current NOTIFY currentChanged)
    Q_PROPERTY(QList<tolva::Project> recents READ recents NOTIFY recentsChanged)

public:
    static constexpr int unpinnedCap = 20;

    // The store of ~/.tolva/recent-projects.json, made on first use.
    static ProjectStore& shared();
    static QString defaultFilePath();

    explicit ProjectStore(QString filePath, const Clock& clock = Clock::system(), QObject* parent = nullptr);

    const std::optional<Project>& current() const { return current_; }
    const QList<Project>& recents() const { return recents_; }
    const QString& filePath() const { return filePath_; }

    // Records that the folder at `path` was opened now and makes it current,
    // keeping its pin. An empty path only clears current.
    void noteProjectOpened(const QString& path);
    // Flips the pin of the first project with exactly this rootPath; an unlisted
    // path changes nothing and writes nothing.
    void togglePin(const QString& rootPath);
    // Takes every project with exactly this rootPath off the list.
    void remove(const QString& rootPath);

Q_SIGNALS:
    void currentChanged();
    void recentsChanged();

private:
    void load();
    void setCurrent(std::optional<Project> project);
    // Sorts, cuts to the cap, publishes and saves `projects`.
    void normalizeAndSave(QList<Project> projects);
    void save();
    // False while an unreadable file is still in the way.
    bool setAsideUnreadable();

    QString filePath_;
    const Clock& clock_;
    std::optional<Project> current_;
    QList<Project> recents_;
    // Why the file at filePath_ is unreadable, while it is still there to protect.
    std::optional<QString> unreadable_;
};

} // namespace tolva
