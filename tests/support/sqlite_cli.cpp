#include "support/sqlite_cli.h"

#include "support/event_wait.h"

#include <QProcess>
#include <gtest/gtest.h>

namespace tolva::test {

QString sqlite3(const QString& database, const QString& sql) {
    QProcess program;
    program.setStandardInputFile(QProcess::nullDevice());
    // Waits for a lock as any other writer of the file would: the store writes
    // some of its rows in the background, after the call that asked for them.
    program.start(QStringLiteral("sqlite3"),
                  {QStringLiteral("-batch"), QStringLiteral("-cmd"),
                   QStringLiteral(".timeout %1").arg(test::hangBoundMs()), database, sql});
    if (!program.waitForFinished(test::hangBoundMs()) || program.exitStatus() != QProcess::NormalExit ||
        program.exitCode() != 0) {
        ADD_FAILURE() << "sqlite3 " << database.toStdString() << " failed on: " << sql.toStdString() << "\n"
                      << program.readAllStandardError().toStdString();
    }
    QString out = QString::fromUtf8(program.readAllStandardOutput());
    if (out.endsWith(u'\n')) {
        out.chop(1);
    }
    return out;
}

} // namespace tolva::test
