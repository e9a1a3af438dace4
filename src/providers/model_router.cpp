#include "providers/model_router.h"

#include "providers/multi_provider_ai_service.h"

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

EnhancedAIModel currentModel(const AIModelRegistry& registry, const UserDefaults& defaults) {
    if (const auto id = defaults.string(MultiProviderAIService::kCurrentModelKey)) {
        if (auto model = registry.getModel(*id)) {
            return *model;
        }
    }
    const auto stored = defaults.string(MultiProviderAIService::kCurrentProviderKey);
    const AIProvider provider =
        stored ? fromRaw<AIProvider>(*stored).value_or(AIProvider::anthropic) : AIProvider::anthropic;
    if (auto model = registry.defaultModel(provider)) {
        return *model;
    }
    return registry.defaultModel();
}

QList<EnhancedAIModel> fallbackChain(TaskType taskType, const EnhancedAIModel& fallback,
                                     const AIModelRegistry& registry, const UserDefaults& defaults) {
    QList<EnhancedAIModel> candidates;
    if (taskType == TaskType::general) {
        candidates.append(fallback);
    }
    for (const QString& id : preferredModelIDs(taskType)) {
        if (auto model = registry.getModel(id)) {
            candidates.append(std::move(*model));
        }
    }
    candidates.append(fallback);
    candidates.append(currentModel(registry, defaults));

    QList<EnhancedAIModel> chain;
    for (const EnhancedAIModel& model : std::as_const(candidates)) {
        if (registry.isProviderConfigured(model.provider) && !holds(chain, model)) {
            chain.append(model);
        }
    }
    if (chain.isEmpty()) {
        // Nothing usable: the run's own model, so the request fails with the
        // service's "not configured" error rather than on some other model.
        chain.append(fallback);
    }
    return chain;
}

QList<EnhancedAIModel> fallbackChain(TaskType taskType, const EnhancedAIModel& fallback) {
    return fallbackChain(taskType, fallback, AIModelRegistry::shared(), UserDefaults::standard());
}

} // namespace tolva::ModelRouter
