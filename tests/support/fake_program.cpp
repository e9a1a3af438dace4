#include "support/fake_program.h"

#include "os/atomic_file.h"
#include "os/program_paths.h"
#include "support/files.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <algorithm>
#include <cerrno>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace tolva::test {

namespace {

QString shellQuoted(const QString& text) {
    return u'\'' + QString(text).replace(u'\'', QStringLiteral("'\\''")) + u'\'';
}

using test::readAll;

// The size of the pieces socat writes a record in.
constexpr int kRecordBytes = 65507;
// Room for what the records a test's runs send before it reads them hold.
constexpr int kWaitingBytes = 4 << 20;

// Each run writes its record (the count of its arguments on a line, each
// argument NUL-terminated (the one byte no argument can hold), its folder, then
// its standard input) into a folder of its own, made in the fake's folder or,
// where a confined run may not write there, in its own temporary folder; then
// sends it over one connection to the fake's socket in a folder of its own,
// which a confined run reaches too: the folder is on the search path, whose
// folders every sandbox shows (a confined run's network is its own, so no port here
// would do). The run is recorded once it is sent.
QString recordingPrologue(const QString& runsDirectory, const QString& socket, bool recordStandardInput) {
    QString script =
        QStringLiteral(
            "#!/bin/sh\n"
            "tolva_run=$(mktemp -d %1/XXXXXX 2>/dev/null || mktemp -d \"${TMPDIR:-/tmp}/tolva-fake.XXXXXX\") "
            "|| exit 127\n"
            "{ printf '%s\\n' \"$#\"; for tolva_arg in \"$@\"; do printf '%s\\0' \"$tolva_arg\"; done;\n"
            "  pwd -P | tr -d '\\n'; printf '\\0'; } > \"$tolva_run/record\"\n")
            .arg(shellQuoted(runsDirectory));
    if (recordStandardInput) {
        script +=
            QStringLiteral("cat > \"$tolva_run/stdin\"\ncat \"$tolva_run/stdin\" >> \"$tolva_run/record\"\n"
                           "exec < \"$tolva_run/stdin\"\n");
    }
    script += QStringLiteral("socat -u -b %1 OPEN:\"$tolva_run/record\" UNIX-CONNECT:%2 || exit 127\n"
                             "unset tolva_run tolva_arg\n")
                  .arg(kRecordBytes)
                  .arg(shellQuoted(socket));
    return script;
}

} // namespace

FakeProgram::FakeProgram(const QString& name, const QString& scriptBody)
    : FakeProgram(name, scriptBody, Options{}) {}

FakeProgram::FakeProgram(const QString& name, const QString& scriptBody, Options options)
    : name_(name), options_(options) {
    if (!directory_.isValid() || !QDir().mkpath(binDirectory()) || !QDir().mkpath(invocationsDirectory()) ||
        !QDir().mkpath(recordsDirectory())) {
        qFatal("FakeProgram cannot create its folders for %s", qPrintable(name));
    }
    records_ = FileDescriptor(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray socketPath = QFile::encodeName(recordsSocket());
    if (!records_.isValid() || socketPath.size() >= qsizetype(sizeof address.sun_path)) {
        qFatal("FakeProgram cannot open its socket for %s", qPrintable(name));
    }
    std::copy(socketPath.cbegin(), socketPath.cend(), address.sun_path);
    if (::bind(records_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(records_.get(), SOMAXCONN) != 0) {
        qFatal("FakeProgram cannot open its socket for %s", qPrintable(name));
    }
    // The socket's folder on the search path, for the sandbox to show; it holds
    // no program, so none is found there.
    qputenv("PATH", qgetenv("PATH") + ':' + QFile::encodeName(recordsDirectory()));
    const int size = kWaitingBytes;
    if (::setsockopt(records_.get(), SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0) {
        ::setsockopt(records_.get(), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
    setScriptBody(scriptBody);

    ProgramPaths& paths = ProgramPaths::shared();
    // An earlier fake of the same name is put back afterwards.
    replaced_ = paths.overrideFor(name_);
    paths.setOverride(name_, path());
}

FakeProgram::~FakeProgram() {
    QByteArrayList folders = qgetenv("PATH").split(':');
    folders.removeOne(QFile::encodeName(recordsDirectory()));
    qputenv("PATH", folders.join(':'));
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
        recordingPrologue(invocationsDirectory(), recordsSocket(), options_.recordStandardInput) +
        scriptBody + u'\n';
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

QString FakeProgram::recordsDirectory() const {
    return directory_.filePath(QStringLiteral("records"));
}

QString FakeProgram::recordsSocket() const {
    return recordsDirectory() + QStringLiteral("/socket");
}

QString FakeProgram::invocationsDirectory() const {
    return directory_.filePath(QStringLiteral("invocations"));
}

QList<FakeProgram::Invocation> FakeProgram::invocations() const {
    while (true) {
        // Each run's record is one connection, whole once it is closed.
        const FileDescriptor connection(::accept4(records_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!connection.isValid()) {
            break;
        }
        QByteArray bytes;
        char piece[4096];
        ssize_t got = 0;
        while ((got = ::read(connection.get(), piece, sizeof piece)) > 0 || (got < 0 && errno == EINTR)) {
            bytes.append(piece, got > 0 ? got : 0);
        }
        Invocation invocation;
        qsizetype at = bytes.indexOf('\n');
        const int count = bytes.left(at).toInt();
        for (int i = 0; i <= count && at >= 0; ++i) {
            const qsizetype end = bytes.indexOf('\0', at + 1);
            const QByteArray field = bytes.mid(at + 1, end - at - 1);
            if (i < count) {
                invocation.arguments.append(QString::fromUtf8(field));
            } else {
                invocation.workingDirectory = QFile::decodeName(field);
            }
            at = end;
        }
        if (options_.recordStandardInput) {
            invocation.standardInput = at >= 0 ? bytes.mid(at + 1) : QByteArray();
        }
        heard_.append(std::move(invocation));
    }
    return heard_;
}

} // namespace tolva::test
