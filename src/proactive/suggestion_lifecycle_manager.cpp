/*
 * Holds open suggestions by id and moves each to the history once its state is a finishing one.
 * Both explicit changes and the expiry sweep go through the same transition, so an id is either
 * open or filed by it, and the counts are worked out from the history alone.
 */
#include "proactive/suggestion_lifecycle_manager.h"

#include "os/tolva_logger.h"

#include <algorithm>

namespace tolva {

void SuggestionLifecycleManager::track(const ProactiveSuggestion& suggestion) {
    // Tracking an id again replaces the entry, state included.
    suggestions_.insert(suggestion.id, suggestion);
}

std::optional<ProactiveSuggestion> SuggestionLifecycleManager::transition(const QString& id,
                                                                          const SuggestionState& state) {
    const auto found = suggestions_.find(id);
    if (found == suggestions_.end()) {
        return std::nullopt;
    }
    // Copied first, because erasing the entry below invalidates the iterator.
    ProactiveSuggestion updated = *found;
    updated.state = state;
    if (state.isFinishing()) {
        suggestions_.erase(found);
        history_.prepend(updated);
        if (history_.size() > kMaxHistorySize) {
            // New entries go in front, so the cut drops the oldest.
            history_.resize(kMaxHistorySize);
        }
    } else {
        *found = updated;
    }
    return updated;
}

void SuggestionLifecycleManager::cleanupOrphans() {
    const Date now = clock_.now();
    QStringList orphans;
    for (const ProactiveSuggestion& suggestion : std::as_const(suggestions_)) {
        if (now.secondsSince(suggestion.createdAt) > kOrphanExpirySeconds &&
            !suggestion.state.isFinishing()) {
            orphans.append(suggestion.id);
        }
    }
    // Done in a second pass, since a transition can erase from the hash that the loop above walks.
    for (const QString& id : orphans) {
        transition(id, SuggestionState::expired());
    }
    if (!orphans.isEmpty()) {
        qCInfo(TolvaLogger::proactive, "Cleaned up %lld orphaned suggestions",
               static_cast<long long>(orphans.size()));
    }
}

QList<SuggestionLifecycleManager::TypeStats> SuggestionLifecycleManager::typeStats() const {
    QList<TypeStats> rows;
    for (const ProactiveSuggestion& suggestion : history_) {
        auto row = std::ranges::find(rows, suggestion.type, &TypeStats::type);
        if (row == rows.end()) {
            rows.append(TypeStats{suggestion.type});
            // Appending may reallocate, so the iterator is taken anew.
            row = rows.end() - 1;
        }
        ++row->total;
        const SuggestionState::Kind kind = suggestion.state.kind;
        if (kind == SuggestionState::Kind::accepted || kind == SuggestionState::Kind::chained) {
            ++row->accepted;
        } else if (kind == SuggestionState::Kind::dismissed) {
            ++row->dismissed;
        }
    }
    // Equal totals keep the order in which their types first appear in the history.
    std::ranges::stable_sort(rows, std::greater<>(), &TypeStats::total);
    return rows;
}

} // namespace tolva
