#pragma once

#include "core/cancellation_token.h"

#include <QtGlobal>

namespace tolva {

// The chat's agent run in progress, as the run itself holds it.
struct ChatRunHandle {
    quint64 id = 0;
    // The run looks at it at its cancellation checks.
    CancellationToken cancellation;
};

} // namespace tolva
