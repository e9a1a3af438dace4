#include "support/fake_program.h"
#include "support/files.h"

#include "os/atomic_file.h"
#include "os/program_paths.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <algorithm>

namespace tolva::test {

namespace {

QString shellQuoted(const QString& text) {
    return u'\'' + QString(text).replace(u'\'', QStringLiteral("'\\''")) + u'\'';
}

using test::readAll;

// Each run takes the next free number by creating its folder (mkdir is atomic, so
// concurrent runs never share one), writes its arguments NUL-terminated (the one
// byte no argument can hold), then marks the record complete.
QString recordingPrologue(const QString& invocationsDirectory, bool recordStandardInput) {
    QString script =
        QStringLiteral(
            "#!/bin/sh\n"
            "tolva_log=%1\n"
            "tolva_n=1\n"
            "until mkdir \"$tolva_log/$tolva_n\" 2>/dev/null; do\n"
            "  [ -d \"$tolva_log\" ] || exit 127\n"
            "  tolva_n=$((tolva_n + 1))\n"
            "done\n"
            "tolva_run=\"$tolva_log/$tolva_n\"\n"
            "for tolva_arg in \"$@\"; do printf '%s\\0' \"$tolva_arg\"; done > \"$tolva_run/arguments\"\n"
            "pwd -P > \"$tolva_run/directory\"\n")
            .arg(shellQuoted(invocationsDirectory));
    if (recordStandardInput) {
        script += QStringLiteral("cat > \"$tolva_run/stdin\"\nexec < \"$tolva_run/stdin\"\n");
    }
    script += QStringLiteral(": > \"$tolva_run/complete\"\n"
                             "unset tolva_log tolva_n tolva_run tolva_arg\n");
    return script;
}

} // namespace

FakeProgram::FakeProgram(const QString& name, const QString& scriptBody)
    : FakeProgram(name, scriptBody, Options{}) {}

FakeProgram::FakeProgram(const QString& name, const QString& scriptBody, Options options)
    : name_(name), options_(options) {
    if (!directory_.isValid() || !QDir().mkpath(binDirectory()) || !QDir().mkpath(invocationsDirectory())) {
        qFatal("FakeProgram cannot create its folders for %s", qPrintable(name));
    }
    setScriptBody(scriptBody);

    ProgramPaths& paths = ProgramPaths::shared();
    // An earlier fake of the same name is put back afterwards.
    replaced_ = paths.overrideFor(name_);
    paths.setOverride(name_, path());
}

FakeProgram::~FakeProgram() {
    ProgramPaths& paths = ProgramPaths::shared();
    if (paths.overrideFor(name_) != path()) {
        return; // a later fake of the same name holds it now
    }
    if (replaced_) {
        paths.setOverride(name_, *replaced_);
    } else {
        paths.removeOverride(name_);
    }
}

void FakeProgram::setScriptBody(const QString& scriptBody) {
    const QString script =
        recordingPrologue(invocationsDirectory(), options_.recordStandardInput) + scriptBody + u'\n';
    // Replaced by rename, so a run still reading the old script is not disturbed.
    if (const auto written = AtomicFile::write(path(), script.toUtf8()); !written) {
        qFatal("FakeProgram cannot write %s: %s", qPrintable(path()), qPrintable(written.error()));
    }
    QFile::setPermissions(path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QString FakeProgram::path() const {
    return binDirectory() + u'/' + name_;
}

QString FakeProgram::binDirectory() const {
    return directory_.filePath(QStringLiteral("bin"));
}

QString FakeProgram::invocationsDirectory() const {
    return directory_.filePath(QStringLiteral("invocations"));
}

QList<FakeProgram::Invocation> FakeProgram::invocations() const {
    QList<std::pair<int, QString>> runs;
    for (const QString& entry : QDir(invocationsDirectory()).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool ok = false;
        const int number = entry.toInt(&ok);
        const QString folder = invocationsDirectory() + u'/' + entry;
        if (ok && QFile::exists(folder + QStringLiteral("/complete"))) {
            runs.append({number, folder});
        }
    }
    std::ranges::sort(runs);

    QList<Invocation> result;
    for (const auto& [number, folder] : runs) {
        Invocation invocation;
        const QByteArray arguments = readAll(folder + QStringLiteral("/arguments"));
        for (qsizetype start = 0, end = arguments.indexOf('\0'); end >= 0;
             start = end + 1, end = arguments.indexOf('\0', start)) {
            invocation.arguments.append(QString::fromUtf8(arguments.mid(start, end - start)));
        }
        QByteArray directory = readAll(folder + QStringLiteral("/directory"));
        directory.chop(1); // pwd's newline
        invocation.workingDirectory = QFile::decodeName(directory);
        if (options_.recordStandardInput) {
            invocation.standardInput = readAll(folder + QStringLiteral("/stdin"));
        }
        result.append(std::move(invocation));
    }
    return result;
}

} // namespace tolva::test
