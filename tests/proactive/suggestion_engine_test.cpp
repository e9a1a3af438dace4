#include "proactive/suggestion_engine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolva {
namespace {

ActivityEntry toolRun(const QString& tool, bool success, std::optional<QString> path = std::nullopt,
                      QString summary = {}) {
    ActivityEntry entry{QUuid::createUuid(), {},          tool, std::move(summary), success,
                        std::nullopt,        std::nullopt};
    if (path) {
        entry.metadata = ActivityEntry::Metadata{path, std::nullopt};
    }
    return entry;
}

QStringList idsOf(const QList<Suggestion>& suggestions) {
    QStringList ids;
    for (const Suggestion& suggestion : suggestions) {
        ids.append(suggestion.id);
    }
    return ids;
}

TEST(SuggestionEngine, RulesInPriorityOrder) {
    const QString swift = QStringLiteral("Sources/App/Main.swift");
    const struct {
        const char* name;
        QList<ActivityEntry> newestFirst;
        QStringList expected;
    } cases[] = {
        {"empty", {}, {}},
        {"two swift edits",
         {toolRun("edit_file", true, swift), toolRun("edit_file", true, swift)},
         {"run_tests", "run_build", "commit"}},
        {"readme", {toolRun("write_file", true, QStringLiteral("README.md"))}, {"commit"}},
        {"docs/testing",
         {toolRun("edit_file", true, QStringLiteral("docs/testing.md"))},
         {"run_tests", "commit"}},
        {"built after writes",
         {toolRun("edit_file", true, QStringLiteral("a.md")), toolRun("run_build", true),
          toolRun("edit_file", true, QStringLiteral("b.md"))},
         {"commit"}},
        {"failed build",
         {toolRun("run_build", false), toolRun("edit_file", true, QStringLiteral("a.md")),
          toolRun("edit_file", true, QStringLiteral("b.md"))},
         {"run_build", "commit", "fix_errors"}},
        {"committed", {toolRun("edit_file", true, QStringLiteral("a.md")), toolRun("git_commit", true)}, {}},
        {"lint with an empty summary", {toolRun("run_linter", true)}, {}},
        {"lint warnings",
         {toolRun("run_linter", true, std::nullopt, QStringLiteral("2 Warnings"))},
         {"fix_lint"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(idsOf(SuggestionEngine::suggestFrom(c.newestFirst)), c.expected) << c.name;
    }
}

TEST(SuggestionEngine, TheNewestFailedRunNamesTheErrorsToFix) {
    const QList<Suggestion> command =
        SuggestionEngine::suggestFrom({toolRun("run_linter", false), toolRun("run_tests", false)});
    ASSERT_EQ(command.size(), 1);
    EXPECT_EQ(command[0].title, QStringLiteral("Fix command errors"));
    EXPECT_EQ(command[0].prompt,
              QStringLiteral("Diagnose and fix the errors from the most recent command failure."));
    const QList<Suggestion> test =
        SuggestionEngine::suggestFrom({toolRun("run_tests", false), toolRun("run_linter", false)});
    EXPECT_EQ(test[0].title, QStringLiteral("Fix test errors"));
}

TEST(SuggestionEngine, FourAtMostAndTheWorkingDirectoryChangesNothing) {
    QList<ActivityEntry> entries{toolRun("run_build", false),
                                 toolRun("run_linter", true, std::nullopt, QStringLiteral("1 issue"))};
    for (int i = 0; i < 6; ++i) {
        entries.append(toolRun("write_file", true, QStringLiteral("src/x.py")));
    }
    SuggestionEngine engine;
    const QList<Suggestion> a = engine.suggest(entries, QStringLiteral("/a"));
    EXPECT_EQ(idsOf(a), (QStringList{"run_tests", "run_build", "commit", "fix_errors"}));
    EXPECT_EQ(a, engine.suggest(entries, QStringLiteral("/elsewhere")));
}

} // namespace
} // namespace tolva
