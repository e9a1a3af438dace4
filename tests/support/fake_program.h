#pragma once

#include "os/file_descriptor.h"
#include "os/paths.h"

#include <QByteArray>
#include <QDir>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <optional>

namespace tolva::test {

// Stands in for an external program for the life of the object: a /bin/sh script
// named `name` in a private bin folder, to which ProgramPaths::shared() points
// `name`. Each run is recorded before the scripted body runs, confined or not
// (it sends its record to the fake's socket, whose folder is on the search path
// while the fake lives; socat carries it);
// the body sees the arguments as "$@" and ends with whatever exit status it gives.
//
//     FakeProgram git("git", "echo 'On branch main'\nexit 0");
class FakeProgram {
public:
    struct Options {
        // Saves the standard input before the body runs (the body can still read
        // it). Off by default: the run then waits for the caller to close stdin.
        bool recordStandardInput = false;
    };

    struct Invocation {
        QStringList arguments;
        // The physical path, symbolic links resolved.
        QString workingDirectory;
        std::optional<QByteArray> standardInput;
    };

    FakeProgram(const QString& name, const QString& scriptBody);
    FakeProgram(const QString& name, const QString& scriptBody, Options options);
    // Removes the override, or puts back the one this fake replaced, if it is
    // still this fake's.
    ~FakeProgram();
    FakeProgram(const FakeProgram&) = delete;
    FakeProgram& operator=(const FakeProgram&) = delete;

    // Replaces the body for the runs that start from now on.
    void setScriptBody(const QString& scriptBody);

    QString name() const { return name_; }
    QString path() const;
    // Holds only this program, so a test can put it in front of PATH for a child shell.
    QString binDirectory() const;
    // In the order the runs were recorded; a run still recording its input is left out.
    QList<Invocation> invocations() const;

private:
    QString invocationsDirectory() const;
    QString recordsDirectory() const;
    QString recordsSocket() const;

    QString name_;
    Options options_;
    QTemporaryDir directory_{Paths::privateTemporary().value_or(QDir::tempPath()) +
                             QStringLiteral("/fake-XXXXXX")};
    std::optional<QString> replaced_;
    // The socket the runs' records arrive on, and those read from it so far.
    FileDescriptor records_;
    mutable QList<Invocation> heard_;
};

} // namespace tolva::test
