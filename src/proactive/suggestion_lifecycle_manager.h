#pragma once

#include "os/clock.h"
#include "proactive/proactive_suggestion.h"

#include <QHash>
#include <QList>
#include <optional>

namespace tolva {

// Keeps the suggestions still in play, moves them between states, files finished
// ones into a bounded history (newest first) and expires those left hanging. GUI thread.
class SuggestionLifecycleManager {
public:
    static constexpr qsizetype kMaxHistorySize = 200;
    static constexpr double kOrphanExpirySeconds = 3600.0;
    static constexpr int kMaxAnnounceRetries = 3;

    struct TypeStats {
        ProactiveSuggestionType type;
        int total = 0;
        int accepted = 0;
        int dismissed = 0;
        bool operator==(const TypeStats&) const = default;
    };

    explicit SuggestionLifecycleManager(Clock& clock) : clock_(clock) {}

    void track(const ProactiveSuggestion& suggestion);
    // None for an id not in play (never tracked, or finished already).
    std::optional<ProactiveSuggestion> transition(const QString& id, const SuggestionState& state);
    // Expires the open suggestions created more than an hour ago.
    void cleanupOrphans();
    // Over the history: accepted counts chained ones too; most frequent kind first.
    QList<TypeStats> typeStats() const;

    const QHash<QString, ProactiveSuggestion>& suggestions() const { return suggestions_; }
    const QList<ProactiveSuggestion>& history() const { return history_; }

private:
    Clock& clock_;
    QHash<QString, ProactiveSuggestion> suggestions_;
    QList<ProactiveSuggestion> history_;
};

} // namespace tolva
