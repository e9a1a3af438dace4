#pragma once

#include <QString>
#include <QStringList>

namespace tolva {

// Whether the user's next message says the previous run went wrong.
namespace UserCorrectionDetector {

// At most one reason from the message (a correcting phrase, else a correcting
// opening), then one for rejected code blocks, then one for denied approvals.
// The counts are those since the last run.
QStringList reasons(const QString& message, int rejectedCodeBlocks, int approvalDenials);

} // namespace UserCorrectionDetector

} // namespace tolva
