#pragma once

#include "engine/chat_services.h"

namespace tolva {

// Up to four next steps ("Run tests", "Build project", "Commit changes" ...) read
// off the newest tool activity, in rule order. A pure function of the entries.
class SuggestionEngine final : public SuggestionSource {
public:
    static QList<Suggestion> suggestFrom(const QList<ActivityEntry>& activityEntries);

    QList<Suggestion> suggest(const QList<ActivityEntry>& activityEntries, const QString&) override {
        return suggestFrom(activityEntries);
    }

    static SuggestionEngine& shared();
};

} // namespace tolva
