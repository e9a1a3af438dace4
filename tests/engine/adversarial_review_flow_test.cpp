// The review of a full-stack run's changes by a second model: the view model
// with the application's reviewer, asked through the loopback provider.

#include "agent_scenario.h"
#include "brain/adversarial_model_reviewer.h"
#include "brain/adversarial_review_request.h"
#include "support/fixtures.h"
#include "support/log_capture.h"
#include "support/qt_printers.h"
#include "tools/exec/file_writing_executors.h"

#include <QCoroTask>
#include <QFile>
#include <QFileInfo>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using test::RecordedRequest;
using test::SseScript;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Route of the OpenAI-style provider on the loopback server; counting the requests on it shows
// which provider was asked.
const QString kChatPath = QStringLiteral("/v1/chat/completions");

// One finding per line: severity|category|title|description|file|range|fix.
QStringList described(const QList<ReviewFinding>& findings) {
    // Each finding becomes one string so that a whole list compares in a single expectation and a
    // mismatch prints readably. An absent optional field becomes "-": a finding with a file but no
    // range or fix reads "blocker|Security|Key|Leaked|a.py|-|-".
    QStringList lines;
    for (const ReviewFinding& f : findings) {
        // The id has no place in the line because no reply supplies one to compare with; it is
        // only required to be set.
        EXPECT_FALSE(f.id.isNull());
        lines.append(QStringList{rawValue(f.severity), rawValue(f.category), f.title, f.description,
                                 f.filePath.value_or(QStringLiteral("-")),
                                 f.lineRange.value_or(QStringLiteral("-")),
                                 f.suggestedFix.value_or(QStringLiteral("-"))}
                         .join(u'|'));
    }
    return lines;
}

// A reply streamed in pieces of at most 7 characters, as a model streams it.
SseScript streamed(const QString& reply) {
    SseScript script;
    // The cuts ignore JSON tokens, so the reviewer has to join the pieces before it can parse
    // them. mid() stops at the end of the text: a reply of 15 characters goes out as 7, 7 and 1,
    // and an empty one sends just the finish.
    for (qsizetype at = 0; at < reply.size(); at += 7) {
        script.text(reply.mid(at, 7));
    }
    script.finish(QStringLiteral("stop"));
    return script;
}

// The conscience as far as these runs need it: key files are refused.
class KeyRefusingConscience final : public ConscienceCheck {
public:
    QCoro::Task<std::optional<QString>> refusal(QString, QString argumentsText, QStringList,
                                                QStringList) override {
        // The raw JSON text of the arguments is searched, not a parsed path, so "keys/" anywhere
        // in it refuses the call, in the content as well as in the path.
        if (argumentsText.contains(QStringLiteral("keys/"))) {
            co_return QStringLiteral(
                "Refused by Conscience: refusing to write to a credentials/secret path.");
        }
        // No text means no objection, and the call goes ahead.
        co_return std::nullopt;
    }
};

// Replaces the harness's view model with one that uses a real reviewer, whose requests end at the
// loopback server. A test calls start(), queues the replies it expects to be asked for, and then
// either calls review() directly or sends a message through an agent run.
class AdversarialReviewFlow : public test::AgentScenario {
protected:
    // Members of this class are destroyed before those of the base, which holds h. Left to h, the
    // view model would outlive both the reviewer and the conscience it was given, so it has to go
    // here.
    ~AdversarialReviewFlow() override {
        // The view model holds on to the reviewer.
        h.viewModel.reset();
        // Lets work queued during the teardown run while the reviewer and the conscience still
        // exist.
        QCoreApplication::processEvents();
    }

    // The view model with the application's reviewer and real file writes.
    ChatViewModel& start() {
        // Call this once per test: the assignment to reviewer destroys the previous one, which a
        // view model from an earlier call would still refer to. Configuration a test wants in
        // place from the beginning, such as a second provider's key, is set before the call.
        ChatViewModel::Dependencies dependencies = h.dependencies();
        reviewer = std::make_unique<AdversarialModelReviewer>(*h.registry, h.clock);
        dependencies.adversarialReviewer = *reviewer;
        h.viewModel = std::make_unique<ChatViewModel>(dependencies);
        routes.add(QStringLiteral("write_file"), std::make_shared<WriteFileExecutor>());
        h.viewModel->setToolDispatchServices({.routes = routes, .conscience = conscience});
        // A call needs more than a route to run: its tool must also be among those the run offers.
        h.viewModel->setAppliedPresetToolAllowlist(QStringList{QStringLiteral("write_file")});
        return *h.viewModel;
    }

    // Asks the engine without an agent run. waitFor() keeps the event loop turning until the
    // coroutine ends, which the streamed reply depends on. The primary model is whichever one the
    // view model uses at that moment, so selecting another changes the next review. No value means
    // the review failed, not that it found nothing.
    std::optional<AdversarialReviewReport> review(const QList<CodeChange>& changes, const QString& context) {
        return QCoro::waitFor(vm().adversarialReview().review(changes, context, vm().effectiveModel()));
    }

    // Keeps the server's order, so index 0 is the first request that came in on that path.
    QList<RecordedRequest> requestsTo(const QString& path) const {
        QList<RecordedRequest> matching;
        for (const RecordedRequest& request : server.requests()) {
            if (request.path == path) {
                matching.append(request);
            }
        }
        return matching;
    }
    // A body that is no JSON gives an empty array here, which the size assertions in the tests
    // then report.
    static QJsonArray messagesOf(const RecordedRequest& request) {
        return QJsonDocument::fromJson(request.body).object().value(QStringLiteral("messages")).toArray();
    }

    KeyRefusingConscience conscience;
    std::unique_ptr<AdversarialModelReviewer> reviewer;
};

// The expected user message below is spelled out from these values: the operation becomes
// "**Created**", the path stands in backquotes and the text goes between the fences.
const QList<CodeChange> kOneChange{{QUuid::createUuid(), QStringLiteral("src/app.py"),
                                    CodeChange::Operation::created, QStringLiteral("print(1)")}};

// Runs one review per reply in the table, then looks at what was sent, and last at the Markdown
// made from a complete finding.
TEST_F(AdversarialReviewFlow, TheReviewerSendsItsTwoMessagesAndReadsTheFindingsOutOfWhatTheModelAnswers) {
    start();
    // A finding with every field filled in. It is used inside a fence, inside an array that must
    // be rejected, and for the Markdown at the end.
    const QString example = QStringLiteral(
        R"({"severity":"critical","category":"Bug","title":"Short title","description":"What's wrong and why it matters",)"
        R"("filePath":"path/to/file.swift","lineRange":"42-45","suggestedFix":"How to fix it"})");
    const QString exampleLine = QStringLiteral(
        "critical|Bug|Short title|What's wrong and why it matters|path/to/file.swift|42-45|How to fix it");
    // The findings are lines in the form described() gives; an empty list still expects a report,
    // just one without findings.
    struct Case {
        const char* name;
        QString reply;
        QStringList findings;
    };
    // What can be read decides the result. One element that is no object spoils the whole array,
    // even with a valid finding beside it. In the last case six objects give four findings: the
    // two lacking a title or a description are dropped, the severities "severe" and 3 become
    // warning, the category "Injection" becomes Bug, and the line range 42, a number rather than a
    // string, is left out.
    const QList<Case> cases{
        {"a fence with a language tag",
         QStringLiteral("```json\n[") + example + QStringLiteral("]\n```"),
         {exampleLine}},
        {"prose around the array",
         QStringLiteral(
             "Here is what I found:\n[{\"severity\":\"blocker\",\"category\":\"Security\",\"title\":\"Key\","
             "\"description\":\"Leaked\",\"filePath\":\"a.py\"}]\nFix these first."),
         {QStringLiteral("blocker|Security|Key|Leaked|a.py|-|-")}},
        {"an object holding the array",
         QStringLiteral(
             "{\"findings\": [{\"severity\":\"info\",\"category\":\"Edge Case\",\"title\":\"Empty\","
             "\"description\":\"d\",\"lineRange\":\"3\"}]}"),
         {QStringLiteral("info|Edge Case|Empty|d|-|3|-")}},
        {"\"]\" before \"[\"", QStringLiteral("] no findings ["), {}},
        {"an array of anything but objects", QStringLiteral("[1, \"two\", ") + example + u']', {}},
        {"no JSON at all", QStringLiteral("The code looks fine to me."), {}},
        {"an empty array", QStringLiteral("[]"), {}},
        {"severities and categories read leniently, untitled or undescribed objects dropped",
         QStringLiteral(
             "[{\"severity\":\"Critical\",\"category\":\"bug\",\"title\":\"A\",\"description\":\"a\","
             "\"lineRange\":42},"
             "{\"severity\":\"severe\",\"category\":\"Injection\",\"title\":\"B\",\"description\":\"b\"},"
             "{\"title\":\"C\",\"description\":\"c\",\"severity\":3,\"category\":\"Memory Leak\"},"
             "{\"severity\":\"blocker\",\"title\":\"No description\"},"
             "{\"description\":\"no title\"},"
             "{\"severity\":\"WARNING\",\"category\":\"API Misuse\",\"title\":\"D\",\"description\":\"d\","
             "\"suggestedFix\":\"Use the new one\"}]"),
         {QStringLiteral("critical|Bug|A|a|-|-|-"), QStringLiteral("warning|Bug|B|b|-|-|-"),
          QStringLiteral("warning|Memory Leak|C|c|-|-|-"),
          QStringLiteral("warning|API Misuse|D|d|-|-|Use the new one")}},
    };
    // The cases share one engine, so each also shows that the review before it left nothing
    // behind.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Queued right before its review, so each request meets the reply of its own case.
        script(streamed(c.reply));
        const std::optional<AdversarialReviewReport> report = review(kOneChange, QStringLiteral("Build it"));
        ASSERT_TRUE(report.has_value());
        EXPECT_EQ(described(report->findings), c.findings);
        // The engine keeps the report it returned, and replaces it with each further review.
        EXPECT_EQ(vm().adversarialReview().lastReport(), report);
        EXPECT_FALSE(vm().adversarialReview().isReviewing());
    }

    // What the model was sent, every time: the reviewer's instructions and the change.
    const QList<RecordedRequest> sent = requestsTo(kChatPath);
    // One request per case: a reply without usable findings is accepted as it is and not asked for
    // again.
    ASSERT_EQ(sent.size(), cases.size());
    const QJsonObject body = QJsonDocument::fromJson(sent[0].body).object();
    EXPECT_EQ(body.value(QStringLiteral("model")).toString(), QStringLiteral("gpt-5.2"));
    // With no tools in the request, the reviewer can answer in text alone.
    EXPECT_FALSE(body.contains(QStringLiteral("tools")));
    const QJsonArray messages = messagesOf(sent[0]);
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0][QStringLiteral("role")].toString(), QStringLiteral("system"));
    const QString system = messages[0][QStringLiteral("content")].toString();
    EXPECT_EQ(system, AdversarialReviewRequest::systemPrompt());
    // Pins the prompt's length in UTF-8 bytes, where the dash in its first line counts three
    // though it is one character. Any edit to the prompt has to bring this number along.
    EXPECT_EQ(system.toUtf8().size(), 1374);
    // Splitting gives one part more than there are line breaks, so 29 lines mean 28 breaks.
    EXPECT_EQ(system.split(u'\n').size(), 29);
    EXPECT_TRUE(
        system.startsWith(QStringLiteral("You are a ruthless code reviewer \u2014 a \"red team\" critic.")));
    EXPECT_TRUE(system.endsWith(QStringLiteral("Every finding must point to a concrete problem.")));
    EXPECT_EQ(messages[1][QStringLiteral("role")].toString(), QStringLiteral("user"));
    // The text "print(1)" has no line break of its own, so the closing fence follows on the very
    // next line. The context comes last, after a blank line.
    EXPECT_EQ(messages[1][QStringLiteral("content")].toString(),
              QStringLiteral("Review these code changes:\n\n**Created** "
                             "`src/app.py`\n```\nprint(1)\n```\n\nContext: Build it"));

    // The example finding, as the chat shows it.
    script(streamed(u'[' + example + u']'));
    // The same change again, now with an empty context; what counts here is how the finding is
    // presented.
    const std::optional<AdversarialReviewReport> report = review(kOneChange, QString());
    ASSERT_TRUE(report.has_value());
    // The report carries the name shown to users, while the request carried the model's id.
    EXPECT_EQ(report->reviewModel, h.registry->getModel(QStringLiteral("gpt-5.2"))->displayName);
    EXPECT_EQ(report->criticalCount(), 1);
    // File and range are joined by a colon, the severity is in capitals, and the suggested fix
    // gets a line of its own because this finding has one.
    EXPECT_EQ(report->markdownSummary(),
              QStringLiteral("**Adversarial Review** \u2014 1 finding(s):\n\n"
                             "- **[CRITICAL] Bug**: Short title (`path/to/file.swift:42-45`)\n"
                             "  What's wrong and why it matters\n"
                             "  \u2192 *Fix*: How to fix it"));
}

// The review stays with the provider of the run's model: an Anthropic key held
// beside an OpenAI run is not used, and an Anthropic run is reviewed by the
// first of that provider's debugging models.
TEST_F(AdversarialReviewFlow, TheReviewModelIsTheFirstOfTheDebuggingChainOfThePrimaryModelsProvider) {
    // Set before start(), so both providers are configured during the first review. Both addresses
    // lead to the same server, and the path alone tells them apart.
    h.registry->updateProviderConfiguration(AIProvider::anthropic, QStringLiteral("sk-ant"),
                                            server.url(QStringLiteral("/anthropic/v1")).toString());
    start();
    script(streamed(QStringLiteral("[]")));
    ASSERT_TRUE(review(kOneChange, QString()).has_value());
    // The OpenAI model is still the primary one, so its provider is asked although the other has a
    // key too.
    ASSERT_EQ(requestsTo(kChatPath).size(), 1);
    EXPECT_THAT(requestsTo(QStringLiteral("/anthropic/v1/messages")), IsEmpty());

    // The model selected here differs from the one expected to review. A reviewer that simply
    // reused the primary model would be noticed.
    vm().selectProviderAndModel(AIProvider::anthropic,
                                *h.registry->getModel(QStringLiteral("claude-sonnet-5")));
    QFile fixture(test::fixturePath(QStringLiteral("streams/anthropic/plain_text.sse")));
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    // Queued for the Anthropic path, where the next review has to arrive.
    server.enqueue("POST", QStringLiteral("/anthropic/v1/messages"),
                   test::ScriptedResponse::sse(fixture.readAll()));

    // Capturing starts after the first review: that one found nothing either, and its closing line
    // would read the same.
    test::LogCapture logs;
    const std::optional<AdversarialReviewReport> report = review(kOneChange, QString());

    ASSERT_TRUE(report.has_value());
    const std::optional<EnhancedAIModel> opus = h.registry->getModel(QStringLiteral("claude-opus-4-8"));
    ASSERT_TRUE(opus.has_value());
    EXPECT_EQ(report->reviewModel, opus->displayName);
    // A reply without JSON is a clean review.
    EXPECT_THAT(report->findings, IsEmpty());
    EXPECT_EQ(report->markdownSummary(),
              QStringLiteral("**Adversarial Review** \u2014 No issues found. Code looks solid."));
    // Still the one request from before the switch.
    EXPECT_EQ(requestsTo(kChatPath).size(), 1);
    const QList<RecordedRequest> sent = requestsTo(QStringLiteral("/anthropic/v1/messages"));
    ASSERT_EQ(sent.size(), 1);
    // The request names the model by its id, the report above by its display name.
    EXPECT_EQ(QJsonDocument::fromJson(sent[0].body).object().value(QStringLiteral("model")).toString(),
              opus->modelID);
    // The clock of the test stands still: the review took no time.
    EXPECT_THAT(logs.text("com.tolva.app.general"),
                HasSubstr("AdversarialReview completed: 0 findings in 0.0s\n"));
}

// Uses the bare harness instead of the fixture, because here no provider may be configured.
TEST(AdversarialReview, WithoutAProviderConfigurationTheFailureIsLoggedAndThereIsNoReport) {
    test::ViewModelHarness h;
    AdversarialModelReviewer reviewer(h.prepareRegistry(), h.clock);
    ChatViewModel::Dependencies dependencies = h.dependencies();
    dependencies.adversarialReviewer = reviewer;
    h.viewModel = std::make_unique<ChatViewModel>(dependencies);
    // A reference into the view model, valid only until the reset at the end of the test.
    AdversarialReviewEngine& engine = h.viewModel->adversarialReview();

    test::LogCapture logs;
    // The registry knows the model even without a configured provider, so the failure comes from
    // the review and not from the lookup.
    const std::optional<AdversarialReviewReport> report = QCoro::waitFor(engine.review(
        kOneChange, QStringLiteral("Build it"), *h.registry->getModel(QStringLiteral("gpt-5.2"))));

    // A failure gives no report at all, which keeps it apart from a review that found nothing. The
    // engine remembers none either and is ready again.
    EXPECT_EQ(report, std::nullopt);
    EXPECT_EQ(engine.lastReport(), std::nullopt);
    EXPECT_FALSE(engine.isReviewing());
    EXPECT_THAT(logs.lines(),
                ::testing::Contains(QStringLiteral(
                    "critical com.tolva.app.general: AdversarialReview failed: AI provider not configured")));
    // Locals are destroyed in reverse order, so the reviewer goes before h. The view model in h
    // refers to it and must be gone first.
    h.viewModel.reset();
}

// A full-stack run: the write that ran is reviewed with the text it wrote; the
// one the conscience refused is no change.
class FullStackReview : public AdversarialReviewFlow {
protected:
    // Plays a whole run: one turn with two writes, a closing answer and, if reviewed is set, the
    // reviewer's reply. The flag only decides whether that reply is queued; switching the review
    // off is up to the caller, before this call. A failed ASSERT in here leaves this method but
    // not the test that called it.
    void run(bool reviewed) {
        start();
        BrainConfig quiet;
        quiet.learningEnabled = false; // no reflection request after the run
        BrainConfigStore::shared().save(quiet);
        // Writing the file creates the directory, and canonicalPath() gives that directory with
        // symbolic links resolved. The file must exist by then, or the path would be empty.
        project = QFileInfo(h.home.write(QStringLiteral("work/app/README.md"), "")).canonicalPath();
        vm().setWorkingDirectory(project);
        vm().setAgentMode(AgentMode::fullStack);

        // Both writes come in one turn, so the refusal of the second must not hold back the first.
        script(
            SseScript()
                .call(0, QStringLiteral("call_a"), QStringLiteral("write_file"),
                      QStringLiteral(R"({"path":"src/app.py","content":"import os\nprint(os.environ)\n"})"))
                .call(1, QStringLiteral("call_k"), QStringLiteral("write_file"),
                      QStringLiteral(R"({"path":"keys/id_rsa","content":"-----BEGIN KEY-----"})"))
                .finish(QStringLiteral("tool_calls")));
        script(SseScript::answer(QStringLiteral("Done.")));
        // Replies are used up in the order they are queued, and the review is the third request.
        if (reviewed) {
            // The warning comes first and has no category. The card is expected to put the blocker
            // ahead of it and to call the warning a Bug.
            script(streamed(
                QStringLiteral("```json\n[{\"severity\":\"warning\",\"title\":\"Noisy\",\"description\":"
                               "\"Prints everything\"},{\"severity\":\"blocker\",\"category\":"
                               "\"Security\",\"title\":\"Environment printed\",\"description\":"
                               "\"Secrets reach the log\",\"filePath\":\"src/app.py\",\"lineRange\":"
                               "\"2\"}]\n```")));
        }
        send(QStringLiteral("Write the app"));
        ASSERT_TRUE(finishRuns());
        // The outcome is waited for separately, since the tests read it after this method returns.
        ASSERT_TRUE(pumpUntil([this] { return !vm().outcomeLedger().outcomes().isEmpty(); }));
        // The list of changes belongs to the run and is empty again once that has ended.
        EXPECT_TRUE(vm().currentRunCodeChanges().isEmpty());
        EXPECT_EQ(test::readFile(project + QStringLiteral("/src/app.py")),
                  QByteArray("import os\nprint(os.environ)\n"));
        EXPECT_FALSE(QFileInfo::exists(project + QStringLiteral("/keys/id_rsa")));
    }

    // Searches from the end and passes over messages of other roles; without an answer the result
    // is an empty string. The index is signed, so an empty list starts at -1 and skips the loop.
    QString lastAssistantText() const {
        const QList<Message> stored = messages();
        for (qsizetype i = stored.size() - 1; i >= 0; --i) {
            if (stored[i].role == Message::Role::assistant) {
                return stored[i].content;
            }
        }
        return {};
    }

    // Canonical path of the working directory, set by run().
    QString project;
};

TEST_F(FullStackReview, TheCardLandsInTheChatAndTheCriticalCountInTheOutcome) {
    run(true);

    const QList<RecordedRequest> sent = chatRequests();
    // Two turns of the agent, then the review.
    ASSERT_EQ(sent.size(), 3);
    const QJsonArray review = messagesOf(sent[2]);
    // The review gets its own two messages and nothing of the chat's history.
    ASSERT_EQ(review.size(), 2);
    EXPECT_EQ(review[0][QStringLiteral("content")].toString(), AdversarialReviewRequest::systemPrompt());
    // The refused key file is missing from the list. The written text ends in a line break, which
    // leaves an empty line before the closing fence. The user's own message serves as the context.
    EXPECT_EQ(
        review[1][QStringLiteral("content")].toString(),
        QStringLiteral(
            "Review these code changes:\n\n**Edited** `src/app.py`\n```\nimport os\nprint(os.environ)\n\n```"
            "\n\nContext: Write the app"));

    // The card follows the answer "Done." as an assistant message of its own.
    EXPECT_EQ(lastAssistantText(),
              QStringLiteral("**Adversarial Review** \u2014 2 finding(s):\n\n"
                             "- **[BLOCKER] Security**: Environment printed (`src/app.py:2`)\n"
                             "  Secrets reach the log\n"
                             "- **[WARNING] Bug**: Noisy\n"
                             "  Prints everything\n\n"
                             "\u26a0\ufe0f **Blockers found.** Address critical issues before "
                             "proceeding."));
    // The blocker counts as critical, the warning does not.
    EXPECT_EQ(vm().outcomeLedger().outcomes().last().adversarialCriticals, 1);
}

TEST_F(FullStackReview, SwitchedOffNothingIsSentAndNoCardPosted) {
    // Set before run(), which builds the view model.
    h.defaults.set(AdversarialReviewEngine::kEnabledKey, false);
    run(false);

    // The two turns of the agent; a review would have been the third request.
    EXPECT_EQ(chatRequests().size(), 2);
    EXPECT_EQ(lastAssistantText(), QStringLiteral("Done."));
    EXPECT_EQ(vm().outcomeLedger().outcomes().last().adversarialCriticals, 0);
}

} // namespace
} // namespace tolva
