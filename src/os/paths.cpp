#include "os/paths.h"

#include <QDir>
#include <QTemporaryDir>

namespace tolva::Paths {

namespace {

// XDG base directories must be absolute; anything else is ignored.
QString xdgDirectory(const char* variable, const QString& fallbackUnderHome) {
    const QString value = qEnvironmentVariable(variable);
    if (!value.isEmpty() && QDir::isAbsolutePath(value)) {
        return QDir::cleanPath(value);
    }
    return QDir::cleanPath(home() + u'/' + fallbackUnderHome);
}

QString ensured(const QString& path) {
    QDir().mkpath(path);
    return path;
}

} // namespace

QString home() {
    const QString value = qEnvironmentVariable("HOME");
    return value.isEmpty() ? QDir::homePath() : QDir::cleanPath(value);
}

QString tolvaHome() {
    return home() + QStringLiteral("/.tolva");
}

QString applicationSupport() {
    return ensured(xdgDirectory("XDG_DATA_HOME", QStringLiteral(".local/share")) + QStringLiteral("/Tolva"));
}

QString configDirectory() {
    return ensured(xdgDirectory("XDG_CONFIG_HOME", QStringLiteral(".config")) + QStringLiteral("/Tolva"));
}

QString privateTemporary() {
    // QTemporaryDir creates the folder with mode 0700 under a random name.
    static QTemporaryDir directory(QDir::tempPath() + QStringLiteral("/tolva-XXXXXX"));
    return directory.path();
}

} // namespace tolva::Paths
