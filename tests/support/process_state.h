#pragma once

#include <QFile>
#include <QString>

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

} // namespace tolva::test
