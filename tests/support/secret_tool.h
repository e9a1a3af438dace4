#pragma once

#include "support/event_wait.h"

#include <QProcess>
#include <QString>

namespace tolva::test {

// What the keyring holds for Tolva's `account`, as secret-tool reads it; a note
// in its place when secret-tool does not finish.
inline QString lookedUp(const QString& account) {
    QProcess lookup;
    lookup.start(QStringLiteral("secret-tool"),
                 {QStringLiteral("lookup"), QStringLiteral("service"), QStringLiteral("Tolva"),
                  QStringLiteral("account"), account});
    lookup.closeWriteChannel();
    if (!lookup.waitForFinished(test::hangBoundMs())) {
        return QStringLiteral("<secret-tool did not finish>");
    }
    return QString::fromUtf8(lookup.readAllStandardOutput());
}

} // namespace tolva::test
