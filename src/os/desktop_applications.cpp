/*
 * Finds an application's .desktop file in two passes over the standard folders. The first tries
 * the name as a file name; only if no folder has a launchable match does the second read the
 * entries one by one and compare their Name. Both passes judge an entry through launchableName().
 */
#include "os/desktop_applications.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QStringList>
#include <QTextStream>

namespace tolva::DesktopApplications {

namespace {

struct DesktopEntry {
    QString name;
    // Stays false for an entry with no Type line, which therefore does not count as launchable.
    bool isApplication = false;
    bool hidden = false;
};

// The keys of the [Desktop Entry] group that tell what the entry is.
std::optional<DesktopEntry> readEntry(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return std::nullopt;
    }
    DesktopEntry entry;
    bool inMainGroup = false;
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.startsWith(u'[')) {
            // Later groups, such as those of desktop actions, carry a Name of their own that must
            // not replace the entry's.
            inMainGroup = line == u"[Desktop Entry]";
            continue;
        }
        if (!inMainGroup) {
            continue;
        }
        // Splits at the first equals sign, so "Name=a=b" gives the value "a=b". A translated key
        // such as "Name[de]" matches none of the keys below.
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0) {
            continue;
        }
        const QString key = line.first(equals).trimmed();
        const QString value = line.sliced(equals + 1).trimmed();
        if (key == u"Name") {
            entry.name = value;
        } else if (key == u"Type") {
            entry.isApplication = value == u"Application";
        } else if (key == u"Hidden") {
            entry.hidden = value == u"true";
        }
    }
    return entry;
}

// The Name of an entry that launches an application.
std::optional<QString> launchableName(const QString& path) {
    const std::optional<DesktopEntry> entry = readEntry(path);
    if (!entry || !entry->isApplication || entry->hidden) {
        return std::nullopt;
    }
    return entry->name;
}

} // namespace

std::optional<QString> find(const QString& name) {
    // An empty name would otherwise equal that of an entry without a Name line.
    if (name.isEmpty() || name.contains(u'/')) {
        return std::nullopt;
    }
    const QStringList folders = QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
    for (const QString& folder : folders) {
        const QString path = QDir(folder).filePath(name + QStringLiteral(".desktop"));
        if (QFile::exists(path) && launchableName(path)) {
            return path;
        }
    }
    for (const QString& folder : folders) {
        const QDir dir(folder);
        for (const QString& file : dir.entryList({QStringLiteral("*.desktop")}, QDir::Files, QDir::Name)) {
            const QString path = dir.filePath(file);
            // An entry that is not launchable yields nullopt, which equals no name.
            if (launchableName(path) == name) {
                return path;
            }
        }
    }
    return std::nullopt;
}

} // namespace tolva::DesktopApplications
