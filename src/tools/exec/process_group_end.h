#pragma once

#include "os/clock.h"

#include <QList>
#include <QtGlobal>

namespace tolva {

// Whether a process of `group` still runs; its zombies do not count, since the
// event loop that would reap them may not turn again.
bool processGroupHasLiveMembers(qint64 group);

// Ends `groups` here and now, for an owner that is going away and whose event
// loop may not turn again: SIGTERM to each, up to `gracePeriod` of real time for
// their members to go, then SIGKILL to whatever is left. Groups of zero or less
// are skipped.
void endProcessGroupsNow(const QList<qint64>& groups, Clock::Duration gracePeriod);

} // namespace tolva
