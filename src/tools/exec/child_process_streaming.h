#pragma once

#include "tools/exec/child_process.h"

#include <functional>

namespace tolva {

// Called with each piece of a child's standard error as soon as it is read.
using StandardErrorPieces = std::function<void(const QString& text)>;

// runChild(), and every piece of standard error handed to `onStandardErrorText`
// on the caller's thread as it is read, decoded as UTF-8 across reads: a
// character cut by a read boundary arrives whole with the next piece. The
// standard error is captured in the outcome as well.
QCoro::Task<std::expected<ChildOutcome, QString>> runChild(ChildCommand command, Clock& clock,
                                                           CancellationToken cancellation,
                                                           StandardErrorPieces onStandardErrorText);

// Every piece of both output streams as it is read, as raw bytes on the
// caller's thread, for a caller that decodes each stream itself; `started` hears
// the child's process group once it runs. The outcome still captures both streams
// within the command's retainedUnits.
struct ChildOutputPieces {
    std::function<void(QByteArrayView bytes)> standardOutput;
    std::function<void(QByteArrayView bytes)> standardError;
    std::function<void(qint64 processGroup)> started;
};

QCoro::Task<std::expected<ChildOutcome, QString>>
runChild(ChildCommand command, Clock& clock, CancellationToken cancellation, ChildOutputPieces pieces);

} // namespace tolva
