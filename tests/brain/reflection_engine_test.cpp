/*
 * Tests the small decisions around reflection that need no model or storage: whether a finished
 * run is worth reflecting on, what the user is told afterwards, and which task type a text belongs
 * to. Each is a plain function of its arguments, so most checks are tables of input and expected
 * result.
 */
#include "brain/reflection_engine.h"
#include "brain/task_classification.h"
#include "support/qt_printers.h"

#include <functional>
#include <gtest/gtest.h>

namespace tolva {
namespace {

// Only success is set and the other fields keep their defaults, so each row below adds a single
// kind of trouble to an otherwise clean run.
RunOutcome cleanRun() {
    RunOutcome outcome;
    outcome.success = true;
    return outcome;
}

TEST(ReflectionEngine, TroubleReflectsAtOnceAndCleanRunsByCadence) {
    struct Case {
        const char* name;
        std::function<void(RunOutcome&)> change;
        qint64 runs;
        qint64 cadence;
        bool reflects;
        const char* trigger;
    };
    // The signal rows have 1 run against a cadence of 5, so counting alone would say no and the
    // trouble must be what decides. The first row shows that the trigger is named "cadence" even
    // when no reflection is due.
    const Case cases[] = {
        {"clean, below the cadence", {}, 4, 5, false, "cadence"},
        {"clean, at the cadence", {}, 5, 5, true, "cadence"},
        {"a cadence of 0 counts as 1", {}, 1, 0, true, "cadence"},
        {"a cadence of 1", {}, 1, 1, true, "cadence"},
        {"failed", [](RunOutcome& o) { o.success = false; }, 1, 5, true, "signal"},
        {"a build failure", [](RunOutcome& o) { o.buildFailures = 1; }, 1, 5, true, "signal"},
        {"a loop pivot", [](RunOutcome& o) { o.loopPivots = 1; }, 1, 5, true, "signal"},
        {"a critical finding", [](RunOutcome& o) { o.adversarialCriticals = 1; }, 1, 5, true, "signal"},
        {"a user correction", [](RunOutcome& o) { o.userCorrections = {QStringLiteral("x")}; }, 1, 5, true,
         "signal"},
    };
    for (const Case& c : cases) {
        RunOutcome outcome = cleanRun();
        // Rows for clean runs hold an empty function, and calling one would throw
        // std::bad_function_call.
        if (c.change) {
            c.change(outcome);
        }
        EXPECT_EQ(ReflectionEngine::shouldReflect(outcome, c.runs, c.cadence), c.reflects) << c.name;
        EXPECT_EQ(ReflectionEngine::trigger(outcome), QString::fromUtf8(c.trigger)) << c.name;
    }
}

TEST(ReflectionResult, TheNoticeNamesWhatChanged) {
    EXPECT_EQ(ReflectionResult{}.noticeText(), std::nullopt);
    // Parts with a count of 0 are left out, and a count of 1 takes the singular.
    EXPECT_EQ((ReflectionResult{.lessonsAdded = 1}).noticeText(),
              QStringLiteral("Learning: saved 1 lesson. Review in the Learning panel."));
    const SkillProposalDraft draft{.skillId = QStringLiteral("a")};
    // The values stand for added, reinforced, weakened and revised, in that order. The proposals
    // are counted from the list.
    EXPECT_EQ((ReflectionResult{2, 1, 3, 4, {draft, draft}}).noticeText(),
              QStringLiteral(
                  "Learning: saved 2 lessons, reinforced 1, weakened 3, revised 4, proposed 2 skill changes "
                  "(pending your approval). Review in the Learning panel."));
    EXPECT_EQ(
        (ReflectionResult{.skillProposals = {draft}}).noticeText(),
        QStringLiteral(
            "Learning: proposed 1 skill change (pending your approval). Review in the Learning panel."));
}

TEST(TaskClassification, TheFirstRowWithAKeywordDecides) {
    struct Case {
        const char* text;
        TaskType type;
    };
    // "spec out the module" and "rename the module" differ only in their opening words, so those
    // decide the type. A text without a keyword, or an empty one, is general.
    const Case cases[] = {
        {"Fix the failing test", TaskType::debugging},
        {"spec out the module", TaskType::testing},
        {"Plan the ROADMAP", TaskType::planning},
        {"the address field", TaskType::codeGen},
        {"Find the config files", TaskType::search},
        {"rename the module", TaskType::fileOps},
        {"hello there", TaskType::general},
        {"", TaskType::general},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(classifyTaskType(QString::fromUtf8(c.text)), c.type) << c.text;
    }
}

} // namespace
} // namespace tolva
