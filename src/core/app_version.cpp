/*
 * Reports the version fixed at build time, unless the running application has one set.
 */
#include "core/app_version.h"

#include <QCoreApplication>

namespace tolva::AppVersion {

QString built() {
    return QStringLiteral(TOLVA_VERSION);
}

QString shown() {
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? built() : version;
}

} // namespace tolva::AppVersion
