#include "brain/adversarial_model_reviewer.h"

#include "brain/adversarial_review_reply.h"
#include "brain/adversarial_review_request.h"
#include "os/tolva_logger.h"
#include "providers/model_router.h"
#include "providers/multi_provider_ai_service.h"

namespace tolva {

QCoro::Task<std::optional<AdversarialReviewReport>> AdversarialModelReviewer::review(QList<CodeChange> codeChanges,
                                                                                     QString conversationContext,
                                                                                     EnhancedAIModel primaryModel) {
    const Clock::Duration started = clock_.monotonicNow();
    const QList<EnhancedAIModel> chain =
        ModelRouter::fallbackChain(TaskType::debugging, primaryModel, registry_, defaults_);
    const EnhancedAIModel model = chain.isEmpty() ? primaryModel : chain.first();
    const QList<Message> messages = AdversarialReviewRequest::messages(codeChanges, conversationContext, clock_.now());

    EventStream stream = MultiProviderAIService::streamForModel(messages, model.modelID, registry_);
    QString reply;
    for (;;) {
        auto item = co_await stream.next();
        if (!item) {
            qCCritical(TolvaLogger::general, "AdversarialReview failed: %s", qUtf8Printable(item.error().description()));
            co_return std::nullopt;
        }
        if (!*item) {
            break;
        }
        if (const auto* text = (**item).asText()) {
            reply += text->text;
        }
    }

    AdversarialReviewReport report;
    report.id = QUuid::createUuid();
    report.findings = AdversarialReviewReply::parseFindings(reply);
    report.reviewModel = model.displayName;
    report.durationSeconds = std::chrono::duration<double>(clock_.monotonicNow() - started).count();
    report.timestamp = clock_.now();
    qCInfo(TolvaLogger::general, "AdversarialReview completed: %ld findings in %ss", long(report.findings.size()),
           qUtf8Printable(QString::asprintf("%.1f", report.durationSeconds)));
    co_return report;
}

} // namespace tolva
