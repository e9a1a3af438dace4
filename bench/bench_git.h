#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

namespace tolva::bench {

// Runs git in `dir` to its end, for the benchmarks that build a repository.
inline void runGit(const QString& dir, const QStringList& arguments) {
    QProcess process;
    process.setWorkingDirectory(dir);
    process.start(QStringLiteral("git"), arguments);
    process.waitForFinished(-1);
}

} // namespace tolva::bench
