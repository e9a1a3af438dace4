/*
 * Turns a task type into an ordered list of candidate models by resolving fixed preferences
 * through the registry and keeping to one provider.
 */
#include "providers/model_router.h"

#include <algorithm>

namespace tolva::ModelRouter {

namespace {

bool holds(const QList<EnhancedAIModel>& chain, const EnhancedAIModel& model) {
    return std::any_of(chain.cbegin(), chain.cend(), [&](const auto& m) { return m.id == model.id; });
}

} // namespace

QStringList preferredModelIDs(TaskType taskType) {
    const QString opus = QStringLiteral("claude-opus-4-8");
    const QString sonnet = QStringLiteral("claude-sonnet-5");
    const QString haiku = QStringLiteral("claude-haiku-4-5");
    switch (taskType) {
    case TaskType::reasoning:
    case TaskType::planning:
    case TaskType::codeGen:
    case TaskType::testing:
    case TaskType::debugging:
        return {opus, sonnet};
    case TaskType::fileOps:
    case TaskType::search:
    case TaskType::reflection:
        return {haiku, sonnet};
    case TaskType::synthesis:
    case TaskType::writing:
        return {sonnet, opus};
    case TaskType::web:
    case TaskType::research:
        return {sonnet, haiku};
    case TaskType::general:
        return {};
    }
    return {};
}

QList<EnhancedAIModel> fallbackChain(TaskType taskType, const EnhancedAIModel& fallback,
                                     const AIModelRegistry& registry) {
    QList<EnhancedAIModel> chain;
    const auto add = [&](const EnhancedAIModel& model) {
        // Every candidate passes through this test. With an OpenAI fallback the Claude preferences
        // are dropped here, and the chain is the fallback alone.
        if (model.provider == fallback.provider && !holds(chain, model)) {
            chain.append(model);
        }
    };
    if (taskType == TaskType::general) {
        add(fallback);
    }
    for (const QString& id : preferredModelIDs(taskType)) {
        // An id the registry does not know is skipped.
        if (const auto model = registry.getModel(id)) {
            add(*model);
        }
    }
    // Adds nothing if the fallback is already in, as for `general`. Otherwise it is appended,
    // since it matches its own provider, which is why the chain is never empty.
    add(fallback);
    return chain;
}

} // namespace tolva::ModelRouter
