#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <csignal>
#include <sys/types.h>

namespace tolva::test {

// Ended, whether or not its parent has reaped it yet: a zombie counts as gone.
inline bool processGone(qint64 pid) {
    if (::kill(pid_t(pid), 0) != 0) {
        return true;
    }
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    return stat.open(QIODevice::ReadOnly) && stat.readAll().contains(") Z ");
}

// Whether a live process anywhere on the machine meets `test`, which is handed
// its folder in /proc: for a process whose id means nothing here (one of a
// sandbox's own namespace).
template<typename Test> bool someLiveProcess(const Test& test) {
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        if (test(QStringLiteral("/proc/") + entry) && !processGone(entry.toLongLong())) {
            return true;
        }
    }
    return false;
}

// Whether a live process has `word` in its command line.
inline bool someProcessRuns(const QByteArray& word) {
    return someLiveProcess([&word](const QString& process) {
        QFile cmdline(process + QStringLiteral("/cmdline"));
        return cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().replace('\0', ' ').contains(word);
    });
}

// Whether a live process works in `folder` (its current folder): a sandbox's own
// processes included, whatever their command line.
inline bool someProcessWorksIn(const QString& folder) {
    return someLiveProcess([&folder](const QString& process) {
        return QFile::symLinkTarget(process + QStringLiteral("/cwd")) == folder;
    });
}

// Whether a sandbox made ahead waits for a run of `folder`: its first process
// waits with the project's guards among its options.
inline bool spareWaitsFor(const QString& folder) {
    const QByteArray bind = QByteArray(" --ro-bind ") + QFile::encodeName(folder) + "/.tolva ";
    return someLiveProcess([&bind](const QString& process) {
        QFile cmdline(process + QStringLiteral("/cmdline"));
        const QByteArray line = cmdline.open(QIODevice::ReadOnly) ? cmdline.readAll().replace('\0', ' ') : "";
        return line.contains(" --await ") && line.contains(bind);
    });
}

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM"); -1 when it cannot be read.
inline qint64 statusKiB(const QByteArray& field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field + ':')) {
            return line.mid(field.size() + 1).trimmed().split(' ').first().toLongLong();
        }
    }
    return -1;
}

// The peak of the resident set (VmHWM) is counted afresh from here (Linux 4.0
// and later).
inline bool resetPeakMemory() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

} // namespace tolva::test
