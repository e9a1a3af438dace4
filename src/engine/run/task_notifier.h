#pragma once

#include <QString>
#include <QUuid>

namespace tolva {

// System notifications about the end of a run.
class TaskNotifier {
public:
    virtual ~TaskNotifier() = default;

    virtual void notifyTaskComplete(const QUuid& conversationId, const QString& conversationTitle,
                                    const QString& modelName, const QString& resultSummary) = 0;
    virtual void notifyTaskFailed(const QUuid& conversationId, const QString& conversationTitle,
                                  const QString& errorMessage) = 0;

    // Posts nothing.
    static TaskNotifier& none();
};

} // namespace tolva
