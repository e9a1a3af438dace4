#pragma once

#include "core/raw_enum.h"
#include "os/date.h"

#include <QString>
#include <optional>

namespace tolva {

// The kinds of proactive suggestion; the raw value is the case name.
enum class ProactiveSuggestionType {
    uncommittedChanges,
    testFailure,
    dependencyAlert,
    contextSwitch,
    codeReview,
    branchStale,
    endOfDayReview,
    morningBrief,
    focusReminder,
    relatedMemory,
    meetingPrep,
    commitAfterTests,
    pushAfterCommit,
    reviewAfterManyEdits,
    runTests,
    runBuild,
    commitChanges,
    fixErrors,
    fixLint,
    reviewCode,
};

template<> struct RawValues<ProactiveSuggestionType> {
    using T = ProactiveSuggestionType;
    static constexpr std::pair<T, std::u16string_view> table[] = {
        {T::uncommittedChanges, u"uncommittedChanges"},
        {T::testFailure, u"testFailure"},
        {T::dependencyAlert, u"dependencyAlert"},
        {T::contextSwitch, u"contextSwitch"},
        {T::codeReview, u"codeReview"},
        {T::branchStale, u"branchStale"},
        {T::endOfDayReview, u"endOfDayReview"},
        {T::morningBrief, u"morningBrief"},
        {T::focusReminder, u"focusReminder"},
        {T::relatedMemory, u"relatedMemory"},
        {T::meetingPrep, u"meetingPrep"},
        {T::commitAfterTests, u"commitAfterTests"},
        {T::pushAfterCommit, u"pushAfterCommit"},
        {T::reviewAfterManyEdits, u"reviewAfterManyEdits"},
        {T::runTests, u"runTests"},
        {T::runBuild, u"runBuild"},
        {T::commitChanges, u"commitChanges"},
        {T::fixErrors, u"fixErrors"},
        {T::fixLint, u"fixLint"},
        {T::reviewCode, u"reviewCode"},
    };
};

// The symbol name of the kind's picture (an icon-map key).
QString iconOf(ProactiveSuggestionType type);

// An urgency from 0 to 100 and the band it falls in. Ordered by score alone.
struct UrgencyLevel {
    enum class Tier { critical, high, medium, low };

    int score = 0;
    Tier tier = Tier::low;

    // Clamps to 0...100 and takes the tier of the result.
    static UrgencyLevel fromScore(int score);
    static Tier tierOf(int score);

    // The score times `factor` in single precision, truncated toward zero, capped.
    UrgencyLevel adjusted(float factor) const;

    bool operator==(const UrgencyLevel&) const = default;
    std::weak_ordering operator<=>(const UrgencyLevel& other) const { return score <=> other.score; }
};

template<> struct RawValues<UrgencyLevel::Tier> {
    using T = UrgencyLevel::Tier;
    static constexpr std::pair<T, std::u16string_view> table[] = {
        {T::critical, u"critical"}, {T::high, u"high"}, {T::medium, u"medium"}, {T::low, u"low"}};
};

// Where a suggestion is in its life; `dispatched`, `snoozed` and `chained` carry a value.
struct SuggestionState {
    enum class Kind { pending, seen, dispatched, snoozed, chained, accepted, dismissed, expired };

    Kind kind = Kind::pending;
    // dispatched: the channel.
    QString channel;
    // snoozed: until when.
    Date until;
    // chained: the follow-up's id.
    QString nextId;

    static SuggestionState pending() { return {}; }
    static SuggestionState seen() { return {Kind::seen, {}, {}, {}}; }
    static SuggestionState dispatched(QString channel) {
        return {Kind::dispatched, std::move(channel), {}, {}};
    }
    static SuggestionState snoozed(Date until) { return {Kind::snoozed, {}, until, {}}; }
    static SuggestionState chained(QString nextId) { return {Kind::chained, {}, {}, std::move(nextId)}; }
    static SuggestionState accepted() { return {Kind::accepted, {}, {}, {}}; }
    static SuggestionState dismissed() { return {Kind::dismissed, {}, {}, {}}; }
    static SuggestionState expired() { return {Kind::expired, {}, {}, {}}; }

    // accepted, dismissed, expired and chained end a suggestion's life.
    bool isFinishing() const;

    // The same case and, where the case carries one, the same value.
    bool operator==(const SuggestionState& other) const;
};

enum class OutcomeStatus { ok, error, timeout, skipped };

template<> struct RawValues<OutcomeStatus> {
    static constexpr std::pair<OutcomeStatus, std::u16string_view> table[] = {
        {OutcomeStatus::ok, u"ok"},
        {OutcomeStatus::error, u"error"},
        {OutcomeStatus::timeout, u"timeout"},
        {OutcomeStatus::skipped, u"skipped"}};
};

struct SuggestionOutcome {
    OutcomeStatus status = OutcomeStatus::ok;
    std::optional<QString> error;
    std::optional<QString> chainedSuggestionId;

    bool operator==(const SuggestionOutcome&) const = default;
};

// One suggestion, a value: every holder keeps its own copy. Matched by id or type.
struct ProactiveSuggestion {
    QString id;
    ProactiveSuggestionType type = ProactiveSuggestionType::uncommittedChanges;
    QString title;
    // Why it is made; a notification's body.
    QString detail;
    // What the agent is asked when the user takes it up.
    QString prompt;
    QString icon;
    UrgencyLevel urgency;
    SuggestionState state;
    Date createdAt;
    std::optional<Date> expiresAt;
    std::optional<SuggestionOutcome> outcome;
    std::optional<ProactiveSuggestionType> chainOnSuccess;
    std::optional<ProactiveSuggestionType> chainOnFailure;
};

} // namespace tolva
