#pragma once

#include <QDir>
#include <QFile>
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

// A repository at `repo` of 200 files over 20 commits, a few of them changed since.
inline void makeSmallRepository(const QString& repo) {
    QDir().mkpath(repo);
    runGit(repo, {QStringLiteral("init"), QStringLiteral("-q")});
    runGit(repo, {QStringLiteral("config"), QStringLiteral("user.email"), QStringLiteral("b@example.com")});
    runGit(repo, {QStringLiteral("config"), QStringLiteral("user.name"), QStringLiteral("Bench")});
    for (int commit = 0; commit < 20; ++commit) {
        for (int i = 0; i < 10; ++i) {
            QFile file(repo + QStringLiteral("/f%1_%2.txt").arg(commit).arg(i));
            file.open(QIODevice::WriteOnly);
            file.write("line\n");
        }
        runGit(repo, {QStringLiteral("add"), QStringLiteral("-A")});
        runGit(repo, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"),
                      QStringLiteral("commit %1").arg(commit)});
    }
    for (int i = 0; i < 5; ++i) {
        QFile file(repo + QStringLiteral("/f0_%1.txt").arg(i));
        file.open(QIODevice::Append);
        file.write("more\n");
    }
}

} // namespace tolva::bench
