#pragma once

#include "proactive/proactive_suggestion.h"

namespace tolva {

// The built-in suggestions with their fixed texts, scores and lifetimes, made at `now`.
namespace SuggestionFactory {

ProactiveSuggestion uncommittedChanges(int fileCount, int hours, Date now);
ProactiveSuggestion testFailure(const QString& testName, const QString& error, Date now);
ProactiveSuggestion contextSwitch(const QString& fromProject, const QString& toProject, Date now);
ProactiveSuggestion endOfDayReview(Date now);
ProactiveSuggestion morningBrief(Date now);
ProactiveSuggestion focusReminder(const QString& fileName, int minutes, Date now);
ProactiveSuggestion branchStale(int behindBy, Date now);

} // namespace SuggestionFactory

} // namespace tolva
