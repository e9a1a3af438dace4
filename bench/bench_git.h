#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace tolva::bench {

// Runs git in `dir` to its end, for the benchmarks that build a repository.
// The packing a commit starts runs before it returns, not beside what is timed
// next.
inline void runGit(const QString& dir, const QStringList& arguments) {
    QProcess process;
    process.setWorkingDirectory(dir);
    process.start(QStringLiteral("git"),
                  QStringList{QStringLiteral("-c"), QStringLiteral("gc.autoDetach=false")} + arguments);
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

// A repository at `repo` the size of a real project's: 2,500 files in 50
// folders, added over 100 commits that each also change files added before, so
// that the log walks a history and the files' records; a few files changed since.
inline void makeRepositoryWithHistory(const QString& repo) {
    constexpr int kFolders = 50;
    constexpr int kFilesPerFolder = 50;
    constexpr int kCommits = 100;
    QDir().mkpath(repo);
    runGit(repo, {QStringLiteral("init"), QStringLiteral("-q")});
    runGit(repo, {QStringLiteral("config"), QStringLiteral("user.email"), QStringLiteral("b@example.com")});
    runGit(repo, {QStringLiteral("config"), QStringLiteral("user.name"), QStringLiteral("Bench")});
    const auto write = [&](int file, int commit, QIODevice::OpenMode mode) {
        const QString folder = repo + QStringLiteral("/src/module%1").arg(file % kFolders);
        QDir().mkpath(folder);
        QFile out(folder + QStringLiteral("/file%1.cpp").arg(file));
        out.open(mode);
        out.write(
            QStringLiteral("// file %1, commit %2\nint value%1 = %2;\n").arg(file).arg(commit).toUtf8());
    };
    constexpr int kFiles = kFolders * kFilesPerFolder;
    for (int commit = 0; commit < kCommits; ++commit) {
        const int added = kFiles / kCommits;
        for (int file = commit * added; file < (commit + 1) * added; ++file) {
            write(file, commit, QIODevice::WriteOnly);
        }
        for (int changed = 0; changed < 10 && commit > 0; ++changed) {
            write((commit * 37 + changed * 101) % (commit * added), commit, QIODevice::Append);
        }
        runGit(repo, {QStringLiteral("add"), QStringLiteral("-A")});
        runGit(repo, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"),
                      QStringLiteral("Commit %1: module work").arg(commit)});
    }
    for (int file = 0; file < 5; ++file) {
        write(file, kCommits, QIODevice::Append);
    }
}

} // namespace tolva::bench
