/*
 * Builds ready-made suggestions by filling in fixed texts and passing them with a score and a
 * lifetime to one shared helper. The helper sets the fields that all of them have in common, so a
 * new field needs handling in one place. Time comes in from the caller and no clock is read here,
 * which leaves the id as the part that differs between two calls with equal arguments. Scores are
 * the raw ones, before any learned preference is applied.
 */
#include "proactive/suggestion_factory.h"

#include "core/graphemes.h"
#include "core/uuid_text.h"

#include <algorithm>

namespace tolva::SuggestionFactory {

namespace {

// Creation and expiry derive from the same `now`, so the lifetime is exact. The id is new on each
// call, which means that making the same suggestion twice gives two separate entries to whoever
// keys on it. A follow-up type can be given for success only; the one for failure is left unset.
ProactiveSuggestion make(ProactiveSuggestionType type, QString title, QString detail, QString prompt,
                         int score, double lifetimeSeconds, Date now,
                         std::optional<ProactiveSuggestionType> chainOnSuccess = std::nullopt) {
    return ProactiveSuggestion{
        .id = uuidText(QUuid::createUuid()),
        .type = type,
        .title = std::move(title),
        .detail = std::move(detail),
        .prompt = std::move(prompt),
        .icon = iconOf(type),
        .urgency = UrgencyLevel::fromScore(score),
        .state = SuggestionState::pending(),
        .createdAt = now,
        .expiresAt = now.addingSeconds(lifetimeSeconds),
        .outcome = std::nullopt,
        .chainOnSuccess = chainOnSuccess,
        .chainOnFailure = std::nullopt,
    };
}

} // namespace

ProactiveSuggestion uncommittedChanges(int fileCount, int hours, Date now) {
    return make(ProactiveSuggestionType::uncommittedChanges, QStringLiteral("Uncommitted Changes"),
                QString::number(fileCount) + QStringLiteral(" files changed over ") + QString::number(hours) +
                    QStringLiteral(" hours without a commit."),
                QStringLiteral("Review and commit the uncommitted changes with a descriptive message."),
                std::min(40 + 5 * hours, 90), 14400, now, ProactiveSuggestionType::pushAfterCommit);
}

ProactiveSuggestion testFailure(const QString& testName, const QString& error, Date now) {
    // The detail carries at most the first 100 graphemes of the error, cut so that no visible
    // character is split, while the prompt carries the error whole. The score of 75 is fixed and
    // the suggestion lasts an hour.
    return make(ProactiveSuggestionType::testFailure, QStringLiteral("Test Failure"),
                QStringLiteral("Test '") + testName + QStringLiteral("' failed: ") +
                    Graphemes::prefix(error, 100),
                QStringLiteral("Diagnose and fix the failing test: ") + testName +
                    QStringLiteral(". Error: ") + error,
                75, 3600, now, ProactiveSuggestionType::commitAfterTests);
}

ProactiveSuggestion contextSwitch(const QString& fromProject, const QString& toProject, Date now) {
    // Lasts only half an hour, the shortest lifetime here.
    return make(ProactiveSuggestionType::contextSwitch, QStringLiteral("Context Switch"),
                QStringLiteral("Switched from ") + fromProject + QStringLiteral(" to ") + toProject +
                    QStringLiteral(". Here's where you left off."),
                QStringLiteral("Recall my previous context in project ") + toProject +
                    QStringLiteral(". What was I working on?"),
                45, 1800, now);
}

ProactiveSuggestion endOfDayReview(Date now) {
    // Takes no facts about the day: the prompt leaves gathering them to whoever answers it. It
    // lasts 2 hours.
    return make(ProactiveSuggestionType::endOfDayReview, QStringLiteral("End of Day Review"),
                QStringLiteral("Summarize today's work: files changed, tests run, commits made."),
                QStringLiteral("Generate an end-of-day summary of all work done today in this project."), 40,
                7200, now);
}

ProactiveSuggestion morningBrief(Date now) {
    return make(
        ProactiveSuggestionType::morningBrief, QStringLiteral("Morning Brief"),
        QStringLiteral("Good morning! Here's what happened since you last left."),
        QStringLiteral("Give me a morning briefing: what changed in the project overnight, any pending PRs, "
                       "CI status."),
        35, 10800, now);
}

ProactiveSuggestion focusReminder(const QString& fileName, int minutes, Date now) {
    // Its score of 30 is the lowest here, 10 above the threshold the dispatcher starts with, so a
    // learned preference that lowers it has little room before it is dropped.
    return make(ProactiveSuggestionType::focusReminder, QStringLiteral("Focus Check"),
                QStringLiteral("You've been working on ") + fileName + QStringLiteral(" for ") +
                    QString::number(minutes) + QStringLiteral(" minutes. Consider a commit checkpoint."),
                QStringLiteral("I've been focused on ") + fileName +
                    QStringLiteral(" for a while. Create a commit checkpoint and suggest next steps."),
                30, 3600, now);
}

ProactiveSuggestion branchStale(int behindBy, Date now) {
    return make(ProactiveSuggestionType::branchStale, QStringLiteral("Branch Behind"),
                QStringLiteral("Your branch is ") + QString::number(behindBy) +
                    QStringLiteral(" commits behind main. Consider rebasing."),
                QStringLiteral("My branch is ") + QString::number(behindBy) +
                    QStringLiteral(" commits behind main. Help me rebase safely."),
                std::min(40 + 3 * behindBy, 80), 28800, now);
}

} // namespace tolva::SuggestionFactory
