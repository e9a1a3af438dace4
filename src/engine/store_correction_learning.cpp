/*
 * Both methods forward their work, and recording a correction first amends the ledger's last
 * outcome with the reasons, then passes the result to the lesson store marked as unsuccessful.
 */
#include "engine/store_correction_learning.h"

#include "brain/user_correction_detector.h"

namespace tolva {

QStringList StoreCorrectionLearning::reasons(const QString& message, int rejectedCodeBlocks,
                                             int approvalDenials) const {
    return UserCorrectionDetector::reasons(message, rejectedCodeBlocks, approvalDenials);
}

void StoreCorrectionLearning::recordCorrections(const QStringList& reasons, OutcomeLedger& ledger) {
    lessons_.recordOutcome(ledger.amendLastOutcome(reasons), false);
}

} // namespace tolva
