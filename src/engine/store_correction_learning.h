#pragma once

#include "brain/lesson_store.h"
#include "brain/outcome_ledger.h"
#include "engine/chat_services.h"

#include <QString>
#include <QStringList>

namespace tolva {

// The correction learning of the lesson store: the correction detector reads
// the message, and the lessons the corrected run was given count a failure.
class StoreCorrectionLearning final : public CorrectionLearning {
public:
    // Must outlive this object.
    explicit StoreCorrectionLearning(LessonStore& lessons) : lessons_(lessons) {}

    QStringList reasons(const QString& message, int rejectedCodeBlocks, int approvalDenials) const override;
    void recordCorrections(const QStringList& reasons, OutcomeLedger& ledger) override;

private:
    LessonStore& lessons_;
};

} // namespace tolva
