#pragma once

#include "os/clock.h"
#include "proactive/preference_learner.h"
#include "proactive/proactive_hook_registry.h"
#include "proactive/suggestion_channels.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QSet>

namespace tolva {

enum class DispatchSkipReason { duplicate, focusSuppressed, belowThreshold, disabled };

template<> struct RawValues<DispatchSkipReason> {
    using R = DispatchSkipReason;
    static constexpr std::pair<R, std::u16string_view> table[] = {{R::duplicate, u"duplicate"},
                                                                  {R::focusSuppressed, u"focusSuppressed"},
                                                                  {R::belowThreshold, u"belowThreshold"},
                                                                  {R::disabled, u"disabled"}};
};

struct DispatchResult {
    // None: delivered, with the channels' results in calling order.
    std::optional<DispatchSkipReason> skipped;
    QList<DeliveryResult> results;
    bool delivered() const { return !skipped; }
};

// Decides whether an accepted suggestion is shown and where: no repeat of a kind
// within 300 s, only critical ones through a closed Focus gate, the urgency
// rescaled by the learned preference, nothing below the threshold, then every
// channel that may deliver, highest priority first. GUI thread.
class SuggestionDispatcher final : public QObject {
    Q_OBJECT

public:
    static constexpr double kDedupWindowSeconds = 300.0;

    SuggestionDispatcher(SuggestionChannelRegistry& channels, ProactiveHookRegistry& hooks, Clock& clock,
                         QObject* parent = nullptr);

    QCoro::Task<DispatchResult> dispatch(ProactiveSuggestion suggestion, const PreferenceLearner& learner,
                                         bool appInForeground);
    void setMinimumThreshold(int threshold) { minimumThreshold_ = threshold; }
    void setFocusMode(bool active) { focusModeActive_ = active; }
    const QHash<QString, Date>& recentDispatches() const { return recentDispatches_; }

private:
    void cleanupOldDedup();

    SuggestionChannelRegistry& channels_;
    ProactiveHookRegistry& hooks_;
    Clock& clock_;
    QHash<QString, Date> recentDispatches_;
    // Kinds being delivered right now: a second one of the kind is a duplicate.
    QSet<QString> reserved_;
    int minimumThreshold_ = 20;
    bool focusModeActive_ = false;
};

} // namespace tolva
