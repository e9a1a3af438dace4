/*
 * Rewrites a path as text alone, expanding home before cleaning.
 */
#include "core/standardized_path.h"

#include "os/paths.h"

#include <QDir>

namespace tolva {

QString standardizedPath(const QString& path) {
    QString expanded = path;
    // Another user's home, as in "~ann/x", is left unexpanded.
    if (expanded == u'~' || expanded.startsWith(QStringLiteral("~/"))) {
        expanded.replace(0, 1, Paths::home());
    }
    return QDir::cleanPath(expanded);
}

} // namespace tolva
