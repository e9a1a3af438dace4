/*
 * Finds out through /proc whether a process group still runs, and ends groups by signal while
 * blocking the calling thread. RunningGroups supplies the groups: started() records one, the
 * member's destructor takes it out, and endAllNow() ends those still in the set.
 */
#include "tools/exec/process_group_end.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <sys/types.h>

namespace tolva {

bool processGroupHasLiveMembers(qint64 group) {
    // Signal 0 only asks whether the group exists, which spares the walk through /proc when it is
    // gone.
    if (group <= 0 || ::kill(static_cast<pid_t>(-group), 0) != 0) {
        return false;
    }
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool numeric = false;
        entry.toInt(&numeric);
        if (!numeric) {
            continue;
        }
        QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
        // A process may end between the listing and this open.
        if (!stat.open(QIODevice::ReadOnly)) {
            continue;
        }
        // From "7 (a) b) S 1 7" this leaves "S 1 7": state, parent, group.
        const QByteArray text = stat.readAll();
        // "pid (name) state ppid pgrp ...": the name may hold anything, even ")".
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 2 && fields[2].toLongLong() == group && fields[0] != "Z") {
            return true;
        }
    }
    return false;
}

void endProcessGroupsNow(const QList<qint64>& groups, Clock::Duration gracePeriod) {
    QList<qint64> live;
    for (const qint64 group : groups) {
        // A group that cannot be signalled is neither waited for nor killed below.
        if (group > 0 && ::kill(static_cast<pid_t>(-group), SIGTERM) == 0) {
            live.append(group);
        }
    }
    const auto deadline = std::chrono::steady_clock::now() + gracePeriod;
    const auto anyLeft = [&live] {
        return std::any_of(live.begin(), live.end(), processGroupHasLiveMembers);
    };
    while (anyLeft() && std::chrono::steady_clock::now() < deadline) {
        QThread::msleep(20);
    }
    for (const qint64 group : live) {
        ::kill(static_cast<pid_t>(-group), SIGKILL);
    }
}

RunningGroups::Member::~Member() {
    // A moved-from member has no slot, and a zero means no group was recorded.
    if (const auto groups = groups_.lock(); groups && group_ && *group_ > 0) {
        groups->remove(*group_);
    }
}

std::function<void(qint64)> RunningGroups::Member::started() const {
    // The slot is shared, so the number reaches the destructor even when the member was moved
    // meanwhile.
    return [groups = groups_, slot = group_](qint64 group) {
        *slot = group;
        if (const auto set = groups.lock()) {
            set->insert(group);
        }
    };
}

void RunningGroups::endAllNow(Clock::Duration gracePeriod) const {
    endProcessGroupsNow(groups_->values(), gracePeriod);
}

} // namespace tolva
