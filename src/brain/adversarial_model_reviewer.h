#pragma once

#include "brain/adversarial_review_engine.h"
#include "core/conversation.h"
#include "os/clock.h"
#include "os/user_defaults.h"
#include "providers/ai_model_registry.h"
#include "providers/event_stream.h"

namespace tolva {

// Reviews through a second model: the first of the model router's chain for
// debugging, asked once with the changes and the user's request, its streamed
// reply read to the end and parsed. A failed request is logged and gives no
// report; a reply without usable JSON gives a report without findings.
// GUI thread only (it reads the registry).
class AdversarialModelReviewer final : public AdversarialReviewer {
public:
    // All three must outlive the reviewer.
    AdversarialModelReviewer(const AIModelRegistry& registry, const UserDefaults& defaults, Clock& clock)
        : registry_(registry), defaults_(defaults), clock_(clock) {}

    QCoro::Task<std::optional<AdversarialReviewReport>>
    review(QList<CodeChange> codeChanges, QString conversationContext, EnhancedAIModel primaryModel) override;

private:
    // The picked model as the registry knows it (else the default model), asked
    // with its provider's configuration.
    EventStream requestStream(const QList<Message>& messages, const EnhancedAIModel& picked) const;

    const AIModelRegistry& registry_;
    const UserDefaults& defaults_;
    Clock& clock_;
};

} // namespace tolva
