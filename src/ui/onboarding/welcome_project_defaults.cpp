/*
 * Works out the default project folder and formats and joins paths as plain strings; only
 * location() looks at the disk.
 */
#include "ui/onboarding/welcome_project_defaults.h"

#include <QDir>
#include <QFileInfo>

namespace tolva::WelcomeProjectDefaults {

QString location() {
    const QString home = QDir::homePath();
    const QString developer = home + QStringLiteral("/Developer");
    // Only existence counts: a plain file of that name is taken all the same.
    return QFileInfo::exists(developer) || QFileInfo(developer).isSymLink() ? developer : home;
}

QString abbreviatingWithTilde(const QString& path) {
    QString home = QDir::homePath();
    while (home.size() > 1 && home.endsWith(u'/')) {
        home.chop(1);
    }
    if (path == home) {
        return QStringLiteral("~");
    }
    // The slash in the prefix keeps "/home/anabel" from matching the home "/home/ana". With "/" as
    // home, only "/" itself is shortened.
    if (home != QStringLiteral("/") && path.startsWith(home + u'/')) {
        return u'~' + path.mid(home.size());
    }
    return path;
}

QString appendingComponent(const QString& folder, const QString& name) {
    QString base = folder;
    while (base.size() > 1 && base.endsWith(u'/')) {
        base.chop(1);
    }
    QString tail = name;
    while (tail.startsWith(u'/')) {
        tail.remove(0, 1);
    }
    // "/srv/" and "/app" give "/srv/app"; the root already ends in a slash, so "/" and "app" give
    // "/app".
    return base == QStringLiteral("/") ? base + tail : base + u'/' + tail;
}

} // namespace tolva::WelcomeProjectDefaults
