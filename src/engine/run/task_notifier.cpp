/*
 * Supplies a TaskNotifier that drops both kinds of notice; none() hands out one shared instance,
 * built on the first call.
 */
#include "engine/run/task_notifier.h"

namespace tolva {

namespace {

class NoTaskNotifier final : public TaskNotifier {
public:
    void notifyTaskComplete(const QUuid&, const QString&, const QString&, const QString&) override {}
    void notifyTaskFailed(const QUuid&, const QString&, const QString&) override {}
};

} // namespace

TaskNotifier& TaskNotifier::none() {
    static NoTaskNotifier notifier;
    return notifier;
}

} // namespace tolva
