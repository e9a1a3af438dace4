#include "brain/adversarial_model_reviewer.h"

#include "brain/adversarial_review_reply.h"
#include "brain/adversarial_review_request.h"
#include "brain/streamed_reply.h"
#include "os/tolva_logger.h"
#include "providers/model_router.h"
#include "providers/multi_provider_ai_service.h"

#include <QJsonArray>

namespace tolva {

EventStream AdversarialModelReviewer::requestStream(const QList<Message>& messages,
                                                    const EnhancedAIModel& picked) const {
    const EnhancedAIModel model = registry_.getModel(picked.modelID).value_or(registry_.defaultModel());
    // Every provider has a configuration record; one without its key is not
    // configured, and asking it would only fail later with a less useful error.
    const auto config = registry_.getProviderConfig(model.provider);
    if (!config || !registry_.isProviderConfigured(model.provider)) {
        return errorStream(AIServiceError{AIServiceError::Kind::providerNotConfigured, 0});
    }
    // An empty list: the reviewer answers in text and is offered no tools.
    return MultiProviderAIService::routedStream(messages, model, *config, QJsonArray());
}

QCoro::Task<std::optional<AdversarialReviewReport>>
AdversarialModelReviewer::review(QList<CodeChange> codeChanges, QString conversationContext,
                                 EnhancedAIModel primaryModel) {
    const Clock::Duration started = clock_.monotonicNow();
    const QList<EnhancedAIModel> chain =
        ModelRouter::fallbackChain(TaskType::debugging, primaryModel, registry_, defaults_);
    const EnhancedAIModel model = chain.isEmpty() ? primaryModel : chain.first();
    const QList<Message> messages =
        AdversarialReviewRequest::messages(codeChanges, conversationContext, clock_.now());

    QCoro::Task<std::expected<QString, StreamError>> reading =
        streamedReplyText(requestStream(messages, model));
    const std::expected<QString, StreamError> reply = co_await reading;
    if (!reply) {
        qCCritical(TolvaLogger::general, "AdversarialReview failed: %s",
                   qUtf8Printable(reply.error().description()));
        co_return std::nullopt;
    }

    AdversarialReviewReport report;
    report.id = QUuid::createUuid();
    report.findings = AdversarialReviewReply::parseFindings(*reply);
    report.reviewModel = model.displayName;
    report.durationSeconds = std::chrono::duration<double>(clock_.monotonicNow() - started).count();
    report.timestamp = clock_.now();
    qCInfo(TolvaLogger::general, "AdversarialReview completed: %ld findings in %ss",
           long(report.findings.size()), qUtf8Printable(QString::asprintf("%.1f", report.durationSeconds)));
    co_return report;
}

} // namespace tolva
