#pragma once

#include <QString>
#include <QUuid>

namespace tolva {

// A shell command waiting for the user's approval.
struct PendingSystemRunApproval {
    // Fresh for every request, so an answer reaches only the request it was given for.
    QUuid id;
    QString command;
    QString resolvedPath;
    // Whether "allow always" is an answer the prompt offers: not for a line that
    // no allowlist entry could speak for (one with control syntax, say).
    bool offersAlwaysAllow = true;
    // Whether "run unconfined once" is: only for a start that would run confined.
    bool offersUnconfinedOnce = false;

    bool operator==(const PendingSystemRunApproval&) const = default;
};

} // namespace tolva
