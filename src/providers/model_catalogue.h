#pragma once

#include "providers/ai_provider.h"
#include "providers/enhanced_ai_model.h"

#include <QList>
#include <QString>
#include <optional>

namespace tolva {

// The built-in models, freshly built, in catalogue order (lookups take the first
// match, and equal names keep this order when sorted). The local server's models
// are not here; they are discovered.
QList<EnhancedAIModel> defaultModelCatalog();

// Whether a model family takes a sampling temperature of the caller's choosing.
// The GPT-5 family and the o1, o3 and o4 reasoning models answer any value but
// their own with 400 "Unsupported value: 'temperature'", also when routed under
// a vendor prefix ("openai/gpt-5.3-codex"). The catalogue records the answer in
// each model's capabilities; request builders read the capability, never the name.
bool takesSamplingTemperature(const QString& modelID);

// The model a provider starts with when the user has chosen none; the local
// server has no preferred model.
std::optional<QString> preferredModelID(AIProvider provider);

// The catalogue's global default, also when everything else fails.
inline const QString kDefaultModelID = QStringLiteral("claude-opus-4-8");
// Stands in for the global default if the catalogue ever lacks it.
EnhancedAIModel standbyDefaultModel();

} // namespace tolva
