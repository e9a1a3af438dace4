#pragma once

#include "providers/ai_model_registry.h"
#include "providers/enhanced_ai_model.h"
#include "providers/task_type.h"

#include <QList>
#include <QStringList>

namespace tolva {

// Picks the model for the short side requests Tolva makes beside the user's
// chat (reflection asks as `reflection`, adversarial review as `debugging`).
// A side request carries what the chat carries (the user's code, their words),
// so it stays with the provider the user chose for the chat: a local model's
// side requests never leave the machine. Stateless; it reads the registry and
// changes nothing.
namespace ModelRouter {

// The catalogue ids a task type prefers, most preferred first; none for `general`.
QStringList preferredModelIDs(TaskType taskType);

// The models to try for `taskType`, in order; the caller runs its request on the
// first. `fallback` (the run's primary model) heads the chain for `general`;
// otherwise the task type's preferred models come first, then `fallback`. Only
// models of `fallback`'s own provider are in it, whatever keys the user holds
// for others. Models are told apart by id and none appears twice; a preferred
// model is the registry's record. Never empty.
QList<EnhancedAIModel> fallbackChain(TaskType taskType, const EnhancedAIModel& fallback,
                                     const AIModelRegistry& registry);

} // namespace ModelRouter

} // namespace tolva
