#pragma once

#include "brain/adversarial_review_engine.h"
#include "core/conversation.h"
#include "os/clock.h"
#include "providers/ai_model_registry.h"
#include "providers/event_stream.h"

namespace tolva {

// Reviews through a second model: the first of the model router's chain for
// debugging (a model of the primary model's own provider), asked once with the
// changes and the user's request, its streamed reply read to the end and
// parsed. A failed request is logged and gives no report; a reply without
// usable JSON gives a report without findings. GUI thread only (it reads the
// registry).
class AdversarialModelReviewer final : public AdversarialReviewer {
public:
    // Both must outlive the reviewer.
    AdversarialModelReviewer(const AIModelRegistry& registry, Clock& clock)
        : registry_(registry), clock_(clock) {}

    QCoro::Task<std::optional<AdversarialReviewReport>>
    review(QList<CodeChange> codeChanges, QString conversationContext, EnhancedAIModel primaryModel) override;

private:
    const AIModelRegistry& registry_;
    Clock& clock_;
};

} // namespace tolva
