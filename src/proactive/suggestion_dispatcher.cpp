/*
 * Runs a suggestion through a chain of checks, then hands it to the resolved channels one after
 * another and announces the finished delivery through the hook registry. Each refusal returns
 * before any state is changed, so a skipped suggestion leaves no trace in the duplicate check. The
 * checks and the reservation run before the first await. Past it, other dispatches may interleave
 * on the same object, and the reserved and recently sent kinds are what keeps them apart.
 */
#include "proactive/suggestion_dispatcher.h"

#include "os/tolva_logger.h"

#include <QPointer>

namespace tolva {

SuggestionDispatcher::SuggestionDispatcher(SuggestionChannelRegistry& channels, ProactiveHookRegistry& hooks,
                                           Clock& clock, QObject* parent)
    : QObject(parent), channels_(channels), hooks_(hooks), clock_(clock) {}

QCoro::Task<DispatchResult> SuggestionDispatcher::dispatch(ProactiveSuggestion suggestion,
                                                           const PreferenceLearner& learner,
                                                           bool appInForeground) {
    const QString kind = rawValue(suggestion.type);
    const auto last = recentDispatches_.constFind(kind);
    // The comparison is strict: 299 s after the last delivery is a duplicate, 300 s is not.
    if (reserved_.contains(kind) ||
        (last != recentDispatches_.cend() && clock_.now().secondsSince(*last) < kDedupWindowSeconds)) {
        qCDebug(TolvaLogger::proactive, "Dispatch skipped (duplicate): %s", qUtf8Printable(kind));
        co_return DispatchResult{DispatchSkipReason::duplicate, {}};
    }
    // The gate looks at the tier the suggestion came with; the learned multiplier is applied only
    // afterwards.
    if (focusModeActive_ && suggestion.urgency.tier != UrgencyLevel::Tier::critical) {
        qCDebug(TolvaLogger::proactive, "Dispatch skipped (focus mode): %s", qUtf8Printable(kind));
        co_return DispatchResult{DispatchSkipReason::focusSuppressed, {}};
    }
    const UrgencyLevel adjusted = suggestion.urgency.adjusted(learner.urgencyMultiplier(suggestion.type));
    // A score equal to the threshold passes: with 20, a score of 20 goes on and 19 is dropped.
    if (adjusted.score < minimumThreshold_) {
        qCDebug(TolvaLogger::proactive, "Dispatch skipped (below threshold %d < %d): %s", adjusted.score,
                minimumThreshold_, qUtf8Printable(kind));
        co_return DispatchResult{DispatchSkipReason::belowThreshold, {}};
    }
    const QList<std::shared_ptr<SuggestionChannel>> channels =
        channels_.resolveChannels(adjusted, appInForeground);
    if (channels.isEmpty()) {
        qCCritical(TolvaLogger::proactive, "No channels available for suggestion: %s", qUtf8Printable(kind));
        co_return DispatchResult{DispatchSkipReason::disabled, {}};
    }

    // Held from before the first suspension until the delivery is recorded, so a
    // second suggestion of the kind raised meanwhile is not delivered beside it.
    reserved_.insert(kind);
    // The dispatcher may be destroyed while a channel is awaited, so after each await this pointer
    // is checked before any member is touched.
    const QPointer self(this);
    ProactiveSuggestion copy = suggestion;
    copy.urgency = adjusted;
    QList<DeliveryResult> results;
    QStringList called;
    for (const auto& channel : channels) {
        const DeliveryResult result = co_await channel->deliver(copy);
        if (!self) {
            co_return DispatchResult{std::nullopt, results};
        }
        results.append(result);
        called.append(channel->id());
        qCDebug(TolvaLogger::proactive, "Delivered to %s: %s", qUtf8Printable(channel->id()),
                qUtf8Printable(result.text()));
    }
    reserved_.remove(kind);
    // The window runs from the end of the delivery, and the entry is in place before the hook
    // fires, so a listener dispatching the same kind finds it.
    recentDispatches_.insert(kind, clock_.now());
    cleanupOldDedup();
    hooks_.triggerHook(ProactiveEvent::make(ProactiveEventType::agent, ProactiveEventAction::completed,
                                            clock_.now(),
                                            {{QStringLiteral("suggestionId"), suggestion.id},
                                             {QStringLiteral("suggestionType"), kind},
                                             {QStringLiteral("channels"), called.join(u',')}}));
    qCInfo(TolvaLogger::proactive, "Dispatched %s (urgency: %d) to %lld channels", qUtf8Printable(kind),
           adjusted.score, static_cast<long long>(called.size()));
    co_return DispatchResult{std::nullopt, results};
}

void SuggestionDispatcher::cleanupOldDedup() {
    const Date cutoff = clock_.now().addingSeconds(-2 * kDedupWindowSeconds);
    // Entries 600 s old or older go; twice the window means none that the duplicate check still
    // needs is lost.
    recentDispatches_.removeIf([&](const auto& entry) { return !(entry.value() > cutoff); });
}

} // namespace tolva

#include "moc_suggestion_dispatcher.cpp"
