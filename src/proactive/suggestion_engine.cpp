/*
 * Derives next-step suggestions from recent tool activity by running a fixed series of independent
 * rules. Each rule looks at a window of its own size at the front of the list and returns either
 * one suggestion or nothing. The rules count on the entries being ordered newest first, and none
 * of them keeps state between calls. The collecting method runs them in priority order and stops
 * once the list is full, so the order of the rules decides what is left out.
 */
#include "proactive/suggestion_engine.h"

#include <algorithm>
#include <span>

namespace tolva {

namespace {

const QStringList kWritingTools = {QStringLiteral("write_file"), QStringLiteral("edit_file"),
                                   QStringLiteral("create_file")};
// Built from the list above, which has to stay defined first: statics in one source file are
// initialised from top to bottom.
const QStringList kChangingTools =
    kWritingTools + QStringList{QStringLiteral("delete_file"), QStringLiteral("find_and_replace")};
const QStringList kRunTools = {QStringLiteral("run_command"), QStringLiteral("run_build"),
                               QStringLiteral("run_tests"), QStringLiteral("run_linter")};
// These are looked for anywhere in the lowercased path, directories included, while the suffixes
// below must end it. Entries in both lists have to be lower case to match.
const QStringList kTestMarkers = {QStringLiteral("test"),   QStringLiteral("spec"),
                                  QStringLiteral("specs"),  QStringLiteral("_test"),
                                  QStringLiteral(".test."), QStringLiteral("tests/")};
const QStringList kSourceSuffixes = {QStringLiteral(".swift"), QStringLiteral(".ts"), QStringLiteral(".js"),
                                     QStringLiteral(".py"),    QStringLiteral(".rs"), QStringLiteral(".go")};

// Takes the front of the list, so the entries must come newest first. A list shorter than the
// window is used whole, and an empty one gives an empty span. The span borrows the list's storage
// and must not outlive it.
std::span<const ActivityEntry> newest(const QList<ActivityEntry>& entries, qsizetype count) {
    return std::span(entries.constData(), static_cast<size_t>(std::min(count, entries.size())));
}

bool isSuccessfulWrite(const ActivityEntry& entry) {
    return entry.success && kWritingTools.contains(entry.toolName);
}

// An entry without metadata or without a path gives an empty string, which matches no marker or
// suffix, so such a write never counts as touching code.
QString pathOf(const ActivityEntry& entry) {
    return entry.metadata && entry.metadata->filePath ? entry.metadata->filePath->toLower() : QString();
}

bool touchesCode(const ActivityEntry& entry) {
    const QString path = pathOf(entry);
    return std::ranges::any_of(kTestMarkers, [&](const QString& marker) { return path.contains(marker); }) ||
           std::ranges::any_of(kSourceSuffixes, [&](const QString& suffix) { return path.endsWith(suffix); });
}

std::optional<Suggestion> runTests(const QList<ActivityEntry>& entries) {
    // One entry has to meet both conditions: a failed edit of a source file next to a successful
    // write of a text file is not enough.
    if (!std::ranges::any_of(newest(entries, 30),
                             [](const ActivityEntry& e) { return isSuccessfulWrite(e) && touchesCode(e); })) {
        return std::nullopt;
    }
    return Suggestion{QStringLiteral("run_tests"), QStringLiteral("Run tests"),
                      QStringLiteral("Run the test suite to verify the recent changes."),
                      QStringLiteral("checkmark.circle")};
}

std::optional<Suggestion> runBuild(const QList<ActivityEntry>& entries) {
    const auto writes = std::ranges::count_if(newest(entries, 20), isSuccessfulWrite);
    // The build is looked for in a shorter window than the writes. With writes at positions 0 and
    // 15 and a build at 12, the build lies outside the newest 10 and the suggestion is still made.
    const bool built = std::ranges::any_of(newest(entries, 10), [](const ActivityEntry& e) {
        return e.success && e.toolName == QStringLiteral("run_build");
    });
    if (writes < 2 || built) {
        return std::nullopt;
    }
    return Suggestion{QStringLiteral("run_build"), QStringLiteral("Build project"),
                      QStringLiteral("Build the project to check for compilation errors."),
                      QStringLiteral("hammer")};
}

std::optional<Suggestion> commit(const QList<ActivityEntry>& entries) {
    const auto recent = newest(entries, 20);
    // Deletions and replacements count here too, unlike in the rules that count writes. Only
    // presence within the newest 20 matters, not order: one successful commit among them holds the
    // suggestion back.
    const bool changed = std::ranges::any_of(
        recent, [](const ActivityEntry& e) { return e.success && kChangingTools.contains(e.toolName); });
    const bool committed = std::ranges::any_of(recent, [](const ActivityEntry& e) {
        return e.success && e.toolName == QStringLiteral("git_commit");
    });
    if (!changed || committed) {
        return std::nullopt;
    }
    return Suggestion{QStringLiteral("commit"), QStringLiteral("Commit changes"),
                      QStringLiteral("Stage and commit the changes with a descriptive message."),
                      QStringLiteral("vault")};
}

std::optional<Suggestion> fixErrors(const QList<ActivityEntry>& entries) {
    const auto recent = newest(entries, 10);
    // The first match is the most recent failure, and it names the kind in the texts. Failed
    // commands and failed linter runs both read as "command".
    const auto failure = std::ranges::find_if(
        recent, [](const ActivityEntry& e) { return !e.success && kRunTools.contains(e.toolName); });
    if (failure == recent.end()) {
        return std::nullopt;
    }
    const QString kind = failure->toolName == QStringLiteral("run_tests")   ? QStringLiteral("test")
                         : failure->toolName == QStringLiteral("run_build") ? QStringLiteral("build")
                                                                            : QStringLiteral("command");
    return Suggestion{QStringLiteral("fix_errors"), QStringLiteral("Fix ") + kind + QStringLiteral(" errors"),
                      QStringLiteral("Diagnose and fix the errors from the most recent ") + kind +
                          QStringLiteral(" failure."),
                      QStringLiteral("exclamationmark.triangle")};
}

std::optional<Suggestion> fixLint(const QList<ActivityEntry>& entries) {
    // Only a linter run that succeeded is read for findings; one that failed is picked up by the
    // rule for errors instead.
    const bool issues = std::ranges::any_of(newest(entries, 15), [](const ActivityEntry& e) {
        const QString summary = e.summary.toLower();
        return e.success && e.toolName == QStringLiteral("run_linter") && !summary.isEmpty() &&
               (summary.contains(QStringLiteral("warning")) || summary.contains(QStringLiteral("error")) ||
                summary.contains(QStringLiteral("issue")));
    });
    if (!issues) {
        return std::nullopt;
    }
    return Suggestion{QStringLiteral("fix_lint"), QStringLiteral("Fix lint issues"),
                      QStringLiteral("Review and fix the lint errors or warnings reported."),
                      QStringLiteral("paintbrush")};
}

std::optional<Suggestion> reviewCode(const QList<ActivityEntry>& entries) {
    // Five successful writes among the newest 40 are needed; several writes to the same file each
    // count.
    if (std::ranges::count_if(newest(entries, 40), isSuccessfulWrite) < 5) {
        return std::nullopt;
    }
    return Suggestion{
        QStringLiteral("review_code"), QStringLiteral("Review changes"),
        QStringLiteral("Review all changes made in this session for correctness and code quality."),
        QStringLiteral("eye")};
}

} // namespace

QList<Suggestion> SuggestionEngine::suggestFrom(const QList<ActivityEntry>& activityEntries) {
    constexpr qsizetype kMaxSuggestions = 4;
    QList<Suggestion> list;
    // Five successful edits of a .ts file followed by a failed test run give tests, build, commit
    // and fix errors. That makes four, so the loop stops before the lint and review rules are even
    // evaluated.
    if (auto first = runTests(activityEntries)) {
        list.append(*first);
    }
    using Rule = std::optional<Suggestion> (*)(const QList<ActivityEntry>&);
    for (Rule rule : {runBuild, commit, fixErrors, fixLint, reviewCode}) {
        if (list.size() >= kMaxSuggestions) {
            break;
        }
        // A suggestion whose id is already listed is passed over, so the earlier rule wins.
        if (auto suggestion = rule(activityEntries);
            suggestion && std::ranges::find(list, suggestion->id, &Suggestion::id) == list.end()) {
            list.append(*suggestion);
        }
    }
    return list;
}

SuggestionEngine& SuggestionEngine::shared() {
    // Created on first use; the language makes that initialisation happen once even when several
    // threads arrive together.
    static SuggestionEngine engine;
    return engine;
}

} // namespace tolva
