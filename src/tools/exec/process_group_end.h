#pragma once

#include "os/clock.h"

#include <QList>
#include <QSet>
#include <QtGlobal>
#include <functional>
#include <memory>

namespace tolva {

// Whether a process of `group` still runs; its zombies do not count, since the
// event loop that would reap them may not turn again.
bool processGroupHasLiveMembers(qint64 group);

// Ends `groups` here and now, for an owner that is going away and whose event
// loop may not turn again: SIGTERM to each, up to `gracePeriod` of real time for
// their members to go, then SIGKILL to whatever is left. Groups of zero or less
// are skipped.
void endProcessGroupsNow(const QList<qint64>& groups, Clock::Duration gracePeriod);

// The process groups of an owner's children while they run, for the owner's
// destructor to end at once. A run may outlive its owner: it holds the set weakly.
class RunningGroups {
public:
    // One run's place in the set: started() is the run's ChildOutputPieces::started,
    // and the group is forgotten when the member goes, at the run's end.
    class Member {
    public:
        Member(Member&&) noexcept = default;
        Member& operator=(Member&&) noexcept = default;
        ~Member();

        std::function<void(qint64)> started() const;

    private:
        friend class RunningGroups;
        explicit Member(std::weak_ptr<QSet<qint64>> groups) : groups_(std::move(groups)) {}
        std::weak_ptr<QSet<qint64>> groups_;
        std::shared_ptr<qint64> group_ = std::make_shared<qint64>(0);
    };

    Member member() const { return Member(groups_); }
    // endProcessGroupsNow() for every group still recorded.
    void endAllNow(Clock::Duration gracePeriod) const;

private:
    std::shared_ptr<QSet<qint64>> groups_ = std::make_shared<QSet<qint64>>();
};

} // namespace tolva
