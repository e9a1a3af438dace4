#pragma once

#include "os/user_defaults.h"
#include "providers/ai_model_registry.h"
#include "providers/enhanced_ai_model.h"
#include "providers/task_type.h"

#include <QList>
#include <QStringList>

namespace tolva {

// Picks the model for the short side requests Tolva makes beside the user's
// chat (reflection asks as `reflection`, adversarial review as `debugging`).
// Stateless; it reads the registry and the stored selection and changes nothing.
namespace ModelRouter {

// The catalogue ids a task type prefers, most preferred first; none for `general`.
QStringList preferredModelIDs(TaskType taskType);

// The user's current model: the stored "CurrentAIModel" as the registry knows it,
// else the default model of the stored "CurrentAIProvider", else the registry's
// default model. The same choice the multi-provider service makes at start-up.
EnhancedAIModel currentModel(const AIModelRegistry& registry, const UserDefaults& defaults);

// The models to try for `taskType`, in order; the caller runs its request on the
// first. `fallback` (the run's primary model) heads the chain for `general`;
// otherwise the task type's preferred models come first, then `fallback`, and
// the user's current model always closes it. A model whose provider is not
// configured is left out, so a user without the preferred provider still gets a
// usable model first; when no candidate's provider is configured the chain is
// `fallback` alone. Models are told apart by id and none appears twice; a
// preferred model is the registry's record. Never empty.
QList<EnhancedAIModel> fallbackChain(TaskType taskType, const EnhancedAIModel& fallback,
                                     const AIModelRegistry& registry, const UserDefaults& defaults);
// Over the shared registry and the standard user defaults; GUI thread.
QList<EnhancedAIModel> fallbackChain(TaskType taskType, const EnhancedAIModel& fallback);

} // namespace ModelRouter

} // namespace tolva
