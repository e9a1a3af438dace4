// The application's context-intelligence wiring: the history analysis, the
// project's intents and the confidence alert reach the prompts of real runs.

#include "brain/lesson_store.h"
#include "core/exec_approvals.h"
#include "engine/agent_scenario.h"
#include "engine/git_history_fixture.h"
#include "support/qt_printers.h"
#include "ui/shell/app_state.h"

#include <QCoroTask>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// One remembered fact for every project.
class FixedProjectMemory final : public ProjectMemoryStores {
public:
    class Store final : public ProjectMemoryStore {
    public:
        std::optional<QString> budgetedMemoryBlock(const QString&, qint64) const override {
            return QStringLiteral("\n\n## Project Memory\n- The parser lives in Sources.");
        }
        void addEntry(const QString&, const QString&, const QString&, const QString&) override {}
    };
    std::shared_ptr<ProjectMemoryStore> semanticStore(const QString&) override {
        return std::make_shared<Store>();
    }
    std::shared_ptr<ProjectMemoryStore> summaryStore(const QString&) override {
        return std::make_shared<Store>();
    }
};

QList<RecentToolResult> toolResults(int succeeded, int failed) {
    QList<RecentToolResult> list;
    for (int i = 0; i < succeeded; ++i) {
        list.append({QStringLiteral("read_file"), true});
    }
    for (int i = 0; i < failed; ++i) {
        list.append({QStringLiteral("run_tests"), false});
    }
    return list;
}

class AppContextWiring : public test::AgentScenario {
protected:
    void SetUp() override {
        AgentScenario::SetUp();
        quiet = std::make_unique<test::QuietGitConfiguration>();
        repository = std::make_unique<test::GitHistoryFixture>(h.clock.now());
        h.home.write(QStringLiteral(".tolva/MIND.md"), "---\nname: Fixture Mind\n---\nKeep answers short.\n");
        // The history is read by a git the policy lets run.
        ASSERT_TRUE(ExecApprovalsStorage::save({.security = ExecSecurityLevel::allow}));
        ChatViewModel::Dependencies chat = h.dependencies();
        // The application's own layer, not the harness's recorder.
        chat.contextIntelligence = ContextIntelligence::none();
        chat.systemPromptSources.projectMemory = memory;
        app = std::make_unique<AppState>(chat);
        // A lesson the user has accepted, so it holds in every project.
        app->lessonStore().accept(app->lessonStore()
                                      .add(QStringLiteral("Run the parser tests after each grammar change."),
                                           Lesson::Category::process, {QStringLiteral("parser")},
                                           Lesson::Scope::global, {})
                                      .id);
        app->viewModel().setWorkingDirectory(repository->path());
    }
    void TearDown() override {
        if (app) {
            EXPECT_TRUE(app->viewModel().isRunTaskFinished());
            app.reset();
        }
        AgentScenario::TearDown();
    }

    ChatViewModel& chat() { return app->viewModel(); }
    // Runs one exchange to its end and gives the system prompt it was sent.
    QString run(const QString& request) {
        script(test::SseScript::answer(QStringLiteral("Done.")));
        const qsizetype before = chatRequests().size();
        chat().setUserInput(request);
        chat().sendMessage();
        EXPECT_TRUE(pumpUntil([this] { return chat().isRunTaskFinished() && !chat().isLoading(); }));
        EXPECT_EQ(chatRequests().size(), before + 1);
        const QJsonArray messages = requestMessages(before);
        return messages.first()[QStringLiteral("content")].toString();
    }

    FixedProjectMemory memory;
    std::unique_ptr<test::QuietGitConfiguration> quiet;
    std::unique_ptr<test::GitHistoryFixture> repository;
    std::unique_ptr<AppState> app;
};

const QString& kTemporalBlock = test::GitHistoryFixture::kPromptSummary;

TEST_F(AppContextWiring, TheIntentOfOneRunAndTheAlertOfALowAssessmentReachTheNextPrompts) {
    // The first run starts the analysis without waiting for it; here it is
    // awaited first, so what the prompt shows does not depend on timing.
    QCoro::waitFor(app->temporalIntelligence().analyze(chat().workingDirectory()));
    const QString first =
        run(QStringLiteral("Build a config parser for the app. Steps:\n1. Tokenizer\n2. Grammar"));
    EXPECT_THAT(first.toStdString(), HasSubstr(kTemporalBlock.toStdString()));
    EXPECT_THAT(first.toStdString(), Not(HasSubstr("# Active Intent")));

    // The run's request became the project's intent, on disk.
    const QByteArray intents = test::readFile(IntentContinuityService::intentsFilePath(repository->path()));
    EXPECT_THAT(intents.toStdString(), HasSubstr("\"goal\":\"Build a config parser for the app.\""));
    ASSERT_TRUE(chat().intentContinuity().activeIntent().has_value());

    const ConfidenceReport low = chat().confidenceCalibration().assess(
        toolResults(3, 7), {}, {}, QStringLiteral("fix it"), 0, 0, h.clock.now());
    ASSERT_LT(low.level, ConfidenceLevel::moderate);
    // Taken before the run, whose own clean-up moves both on.
    const QString intentBlock = chat().intentContinuity().activeIntent()->promptFragment(h.clock.now());
    const QString alert = chat().confidenceCalibration().lowConfidencePromptFragment().value_or(QString());
    EXPECT_THAT(intentBlock.toStdString(), StartsWith("# Active Intent"));
    EXPECT_THAT(alert.toStdString(), StartsWith("CONFIDENCE ALERT: "));
    const QString second = run(QStringLiteral("Go on with the parser grammar."));

    // The mind in front, then everything after project memory in its order.
    EXPECT_THAT(second.toStdString(),
                HasSubstr("--- Mind: Fixture Mind ---\nKeep answers short.\n\n--- End of mind ---"));
    const qsizetype memoryAt = second.indexOf(QStringLiteral("\n\n## Project Memory\n"));
    ASSERT_GE(memoryAt, 0);
    EXPECT_LT(second.indexOf(QStringLiteral("--- Mind: ")), memoryAt);
    EXPECT_EQ(
        second.mid(memoryAt),
        QStringLiteral("\n\n## Project Memory\n- The parser lives in Sources.\n\n") + kTemporalBlock +
            QStringLiteral("\n\n") + intentBlock + QStringLiteral("\n\n") + alert +
            QStringLiteral("\n\n## Learned Lessons\nLessons distilled from previous runs \u2014 apply when "
                           "relevant:\n- Run the parser tests after each grammar change.\n"));

    // A moderate assessment takes the alert out again.
    chat().confidenceCalibration().assess({}, {}, {}, QStringLiteral("add a simple button"), 0, 0,
                                          h.clock.now());
    const QString third = run(QStringLiteral("And the tokenizer."));
    EXPECT_THAT(third.toStdString(), Not(HasSubstr("CONFIDENCE ALERT")));
    EXPECT_THAT(third.toStdString(), HasSubstr("# Active Intent"));
}

TEST_F(AppContextWiring, AnotherFoldersSnapshotStaysOutOfThePrompt) {
    const QString project = chat().workingDirectory();
    QCoro::waitFor(app->temporalIntelligence().analyze(project));
    QTemporaryDir elsewhere;
    chat().setWorkingDirectory(elsewhere.path());
    QSignalSpy analyzing(&app->temporalIntelligence(), &TemporalCodeIntelligenceService::isAnalyzingChanged);
    const QString prompt = run(QStringLiteral("What is here?"));
    EXPECT_THAT(prompt.toStdString(), Not(HasSubstr("# Temporal Code Intelligence")));
    // The run started the folder's own analysis, which finds no history.
    EXPECT_TRUE(pumpUntil([&analyzing] { return analyzing.count() >= 2; }));
    // The folder without history left the other project's snapshot published.
    EXPECT_EQ(app->temporalIntelligence().snapshot()->workingDirectory, project);
}

TEST_F(AppContextWiring, AHistoryReadAsksAsTheToolsProgramStartsDo) {
    // Nothing listed, a miss asked.
    ASSERT_TRUE(ExecApprovalsStorage::save({.security = ExecSecurityLevel::ask, .askOnMiss = true}));
    QFile::remove(TemporalCodeIntelligenceService::cacheFilePath(repository->path()));
    QCoro::Task<> analyzing = app->temporalIntelligence().analyze(chat().workingDirectory());
    ASSERT_TRUE(pumpUntil([this] { return chat().pendingSystemRunApproval().has_value(); }));
    EXPECT_THAT(chat().pendingSystemRunApproval()->command.toStdString(),
                HasSubstr("-c core.hooksPath=/dev/null"));
    EXPECT_THAT(chat().pendingSystemRunApproval()->command.toStdString(), HasSubstr(" log --pretty="));
    chat().respondToSystemRunApproval(SystemRunApprovalResponse::deny);
    QCoro::waitFor(std::move(analyzing));
    EXPECT_FALSE(app->temporalIntelligence().snapshot().has_value());
    EXPECT_FALSE(QFile::exists(TemporalCodeIntelligenceService::cacheFilePath(repository->path())));
}

TEST_F(AppContextWiring, QuittingWhileAStartWaitsForItsAnswerDeniesItWhileTheGateIsThere) {
    ASSERT_TRUE(ExecApprovalsStorage::save({.security = ExecSecurityLevel::ask, .askOnMiss = true}));
    QFile::remove(TemporalCodeIntelligenceService::cacheFilePath(repository->path()));
    QCoro::Task<> analyzing = app->temporalIntelligence().analyze(chat().workingDirectory());
    ASSERT_TRUE(pumpUntil([this] { return chat().pendingSystemRunApproval().has_value(); }));
    // The denial resumes the gate's judgement of the start, which records it.
    app.reset();
    EXPECT_TRUE(analyzing.isReady());
}

} // namespace
} // namespace tolva
