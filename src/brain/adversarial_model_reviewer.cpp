/*
 * Turns one review call into one model request and one report: it picks the model, builds the
 * messages, gathers the streamed reply and parses it. The coroutine suspends once, while it reads
 * the reply; the registry is used only before that point, and locals and the clock after it. A
 * stream error ends in no report, while a reply of whatever content ends in one.
 */
#include "brain/adversarial_model_reviewer.h"

#include "brain/adversarial_review_reply.h"
#include "brain/adversarial_review_request.h"
#include "brain/streamed_reply.h"
#include "os/tolva_logger.h"
#include "providers/model_router.h"
#include "providers/multi_provider_ai_service.h"

namespace tolva {

QCoro::Task<std::optional<AdversarialReviewReport>>
AdversarialModelReviewer::review(QList<CodeChange> codeChanges, QString conversationContext,
                                 EnhancedAIModel primaryModel) {
    // Only what outlives the reviewer is used once the model has answered: the
    // application that asked may be gone by then.
    Clock& clock = clock_;
    // Elapsed time comes from the monotonic clock, so setting the wall clock during the request
    // does not distort durationSeconds; now() serves only for timestamps.
    const Clock::Duration started = clock.monotonicNow();
    const QList<EnhancedAIModel> chain =
        ModelRouter::fallbackChain(TaskType::debugging, primaryModel, registry_);
    // With an empty chain the primary model reviews its own changes.
    const EnhancedAIModel model = chain.isEmpty() ? primaryModel : chain.first();
    const QList<Message> messages =
        AdversarialReviewRequest::messages(codeChanges, conversationContext, clock.now());

    QCoro::Task<std::expected<QString, StreamError>> reading =
        streamedReplyText(MultiProviderAIService::streamForModel(messages, model, registry_));
    const std::expected<QString, StreamError> reply = co_await reading;
    if (!reply) {
        qCCritical(TolvaLogger::general, "AdversarialReview failed: %s",
                   qUtf8Printable(reply.error().description()));
        co_return std::nullopt;
    }

    AdversarialReviewReport report;
    report.id = QUuid::createUuid();
    // Unusable text gives an empty list here, so the report then reads as a review that found
    // nothing.
    report.findings = AdversarialReviewReply::parseFindings(*reply);
    report.reviewModel = model.displayName;
    report.durationSeconds = std::chrono::duration<double>(clock.monotonicNow() - started).count();
    report.timestamp = clock.now();
    qCInfo(TolvaLogger::general, "AdversarialReview completed: %ld findings in %ss",
           long(report.findings.size()), qUtf8Printable(QString::asprintf("%.1f", report.durationSeconds)));
    co_return report;
}

} // namespace tolva
