#include "core/exec_approvals.h"
#include "core/skill_pack.h"
#include "engine/agent_scenario.h"
#include "onboarding_fixture.h"
#include "support/event_wait.h"
#include "support/log_capture.h"
#include "ui/onboarding/appearance_step.h"
#include "ui/onboarding/model_step.h"
#include "ui/onboarding/onboarding_style.h"
#include "ui/onboarding/provider_step.h"
#include "ui/onboarding/security_step.h"
#include "ui/onboarding/skills_step.h"
#include "ui/shell/chat_top_bar.h"
#include "ui/shell/main_window_ui_state.h"
#include "ui/shell/window_opener.h"

#include <QCheckBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using test::OnboardingFixture;
using test::ScriptedResponse;
using namespace std::chrono_literals;

// Reads the policy file with another program's JSON reader, so the test sees what
// any reader of the file sees.
QString policyAsPython(const QString& path) {
    QProcess python;
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import json,sys\n"
                                 "c=json.load(open(sys.argv[1]))\n"
                                 "print(c['version'],c['security'],c['askOnMiss'])\n"
                                 "for e in c['allowlist']: print(e['pattern'],e['source'])"),
                  path});
    EXPECT_TRUE(python.waitForFinished(test::hangBoundMs()));
    return QString::fromUtf8(python.readAllStandardOutput());
}

QString expectedAsPython(const ExecApprovalsConfig& config) {
    QString text = QStringLiteral("1 %1 %2\n")
                       .arg(rawValue(config.security),
                            config.askOnMiss ? QStringLiteral("True") : QStringLiteral("False"));
    for (const ExecAllowlistEntry& entry : config.allowlist) {
        text += entry.pattern + u' ' + entry.source + u'\n';
    }
    return text;
}

TEST(OnboardingWalk, AFreshProfileWalksEveryStepToTheWelcomeWindow) {
    const test::LogCapture logs;
    OnboardingFixture f;
    f.server.enqueue("GET", QStringLiteral("/v1/models"),
                     ScriptedResponse::json(401, R"({"error":"bad key"})"));
    OnboardingView& wizard = f.launch();

    // Welcome: nothing but the consent lets the user on.
    EXPECT_FALSE(wizard.backButton()->isVisibleTo(&wizard));
    EXPECT_FALSE(wizard.nextButton()->isEnabled());
    auto* consent = wizard.stepView()->findChild<QCheckBox*>(QStringLiteral("PrivacyConsent"));
    ASSERT_NE(consent, nullptr);
    consent->click();
    EXPECT_TRUE(f.h.defaults.boolean(OnboardingView::kPrivacyConsentKey).value_or(false));
    ASSERT_TRUE(wizard.nextButton()->isEnabled());
    wizard.nextButton()->click();

    // Provider: a rejected key still counts as saved.
    auto& provider = f.step<ProviderStep>();
    EXPECT_FALSE(wizard.nextButton()->isEnabled());
    EXPECT_EQ(wizard.indicatorFill(), (QList<bool>{true, true, false, false, false, false}));
    provider.keyField()->setText(QStringLiteral(" k1 "));
    provider.validateButton()->click();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return provider.feedbackText() ==
                   QStringLiteral(
                       "Anthropic rejected this key. It was saved \u2014 double-check it and save again.");
        },
        10000))
        << provider.feedbackText().toStdString();
    ASSERT_TRUE(f.server.lastRequest());
    EXPECT_EQ(f.server.lastRequest()->header("x-api-key"), QByteArray("k1"));
    EXPECT_EQ(f.h.registry->getProviderConfig(AIProvider::anthropic)->apiKey, QStringLiteral("k1"));
    ASSERT_TRUE(wizard.nextButton()->isEnabled());
    wizard.nextButton()->click();

    // Model: a tap stores the provider and model at once.
    auto& model = f.step<ModelStep>();
    ASSERT_FALSE(model.cards().isEmpty());
    CardButton* chosen = model.cards().last();
    chosen->click();
    EXPECT_EQ(f.stored(QStringLiteral("CurrentAIProvider")), QStringLiteral("anthropic"));
    EXPECT_EQ(f.stored(QStringLiteral("CurrentAIModel")), chosen->objectName());
    EXPECT_EQ(model.markedModelId(), chosen->objectName());
    wizard.nextButton()->click();

    // Skills: the default packs, nothing stored yet.
    // The default choice holds no pack of one platform.
    EXPECT_EQ(wizard.state().selectedSkillPacks, QSet<QString>{QStringLiteral("code-quality")});
    EXPECT_EQ(f.step<SkillsStep>().countText(), QStringLiteral("6 skills enabled"));
    wizard.nextButton()->click();

    // Appearance: a chip stores the theme.
    f.step<AppearanceStep>().chip(AppTheme::dracula)->click();
    EXPECT_EQ(f.stored(QStringLiteral("AppTheme")), QStringLiteral("dracula"));
    wizard.nextButton()->click();

    // Security: the tapped preset is the file, as another reader sees it.
    auto& security = f.step<SecurityStep>();
    EXPECT_EQ(wizard.nextButton()->text(), QStringLiteral("Get started"));
    security.card(ExecSecurityPreset::permissive)->click();
    EXPECT_EQ(policyAsPython(wizard.dependencies().execApprovalsPath),
              expectedAsPython(configuration(ExecSecurityPreset::permissive)));

    wizard.nextButton()->click();
    EXPECT_TRUE(f.h.defaults.boolean(OnboardingView::kHasCompletedOnboardingKey).value_or(false));
    EXPECT_EQ(f.root->content(), AppRootView::Content::working);
    EXPECT_TRUE(f.windows.opened.contains(WindowOpener::kWelcomeWindow));
    const QStringList allowlist =
        f.h.defaults.stringList(QStringLiteral("EnabledSkillsAllowlist")).value_or(QStringList());
    for (const SkillPack& pack : SkillPack::builtInPacks()) {
        if (pack.id == QStringLiteral("code-quality")) {
            for (const QString& skill : pack.skillBaseIds) {
                EXPECT_TRUE(allowlist.contains(QStringLiteral("global:") + skill)) << skill.toStdString();
            }
        }
    }
    f.root->seeding().waitForFinished();
    for (const QString& line : logs.lines()) {
        EXPECT_FALSE(line.contains(QStringLiteral("k1"))) << line.toStdString();
    }
}

// The local server's native answers: `models` listed, each with a 32K context.
ScriptedResponse localTags(const QStringList& models) {
    QJsonArray listed;
    for (const QString& name : models) {
        listed.append(QJsonObject{{QStringLiteral("name"), name}});
    }
    return ScriptedResponse::json(
        200, QJsonDocument(QJsonObject{{QStringLiteral("models"), listed}}).toJson(QJsonDocument::Compact));
}

const QString kChosenModel = QStringLiteral("qwen2.5-coder:7b");
const QString kOtherModel = QStringLiteral("llama3.1:8b"); // first by name: the fallback

// Both models, unless a test queued another answer.
ScriptedResponse localServer(const test::RecordedRequest& request) {
    if (request.path == u"/api/tags") {
        return localTags({kOtherModel, kChosenModel});
    }
    if (request.path == u"/api/show") {
        return ScriptedResponse::json(
            200, R"({"model_info":{"qwen2.context_length":32768},"capabilities":["tools"]})");
    }
    return ScriptedResponse::json(404, "{}");
}

// Walks a fresh profile to the local server, whose check shows `checking` first
// (when given), and picks kChosenModel.
void chooseLocalModel(OnboardingFixture& f, const std::optional<QString>& checking) {
    f.h.defaults.set(OnboardingView::kPrivacyConsentKey, true);
    OnboardingView& wizard = f.launch();
    wizard.goNext();
    auto& provider = f.step<ProviderStep>();
    provider.card(AIProvider::ollama)->click();
    provider.checkConnectionButton()->click();
    if (checking) {
        EXPECT_EQ(provider.localServerText(), *checking);
    }
    ASSERT_TRUE(test::waitUntil(
        [&] { return provider.localServerText().endsWith(ProviderStep::kLocalRunningText); }));
    wizard.nextButton()->click();
    const QList<CardButton*> cards = f.step<ModelStep>().cards();
    const auto card = std::ranges::find(cards, kChosenModel, &QObject::objectName);
    ASSERT_NE(card, cards.end());
    (*card)->click();
}

// The stored local model is the chat's from the first moment of every launch,
// before the local server has answered and after, and is written over only once
// the server says it is gone: then the top bar tells why another one is in use.
TEST(OnboardingWalk, ALocalModelChosenInTheWizardStaysChosenAtEveryLaunch) {
    const QString& chosen = kChosenModel;
    const QString& other = kOtherModel;
    OnboardingFixture f;
    f.server.setHandler(localServer);
    chooseLocalModel(f, {});
    ASSERT_EQ(f.stored(QStringLiteral("CurrentAIModel")), chosen);
    // Quit: nothing of this launch asks the server again.
    f.root.reset();
    f.localModels.reset();
    f.h.viewModel.reset();
    f.h.defaults.flush();
    const auto askedForTags = [&f](qsizetype after) {
        return test::waitUntil([&] {
            const QList<test::RecordedRequest> requests = f.server.requests();
            return std::any_of(requests.cbegin() + std::min(after, requests.size()), requests.cend(),
                               [](const test::RecordedRequest& r) { return r.path == u"/api/tags"; });
        });
    };

    const QString settings = f.h.home.file(QStringLiteral("config/defaults.json"));
    qsizetype held = 0;
    for (int launch = 1; launch <= 10; ++launch) {
        SCOPED_TRACE(launch);
        // The first launch's server takes two seconds to list its models; the
        // others hold the list until the test has looked.
        ScriptedResponse tags = localTags({other, chosen});
        if (launch == 1) {
            tags.chunks = {test::ScriptedChunk{tags.body(), 2s}};
        } else {
            tags.stallAfter(0);
        }
        f.server.enqueue("GET", "/api/tags", tags);
        const qsizetype asked = f.server.requests().size();
        UserDefaults defaults(settings);
        AIModelRegistry registry(defaults, f.h.keychain);
        QSignalSpy listed(&registry, &AIModelRegistry::modelsChanged);
        ChatViewModel viewModel(f.h.dependencies(defaults, registry));
        if (launch == 1) {
            ASSERT_TRUE(askedForTags(asked));
        } else {
            ASSERT_TRUE(f.server.waitForStalls(int(++held)));
        }
        // Before the answer: the stored model, as chosen, and nothing written over.
        ASSERT_TRUE(viewModel.aiService()->currentModel().has_value());
        EXPECT_EQ(viewModel.aiService()->currentModel()->id, chosen);
        EXPECT_EQ(viewModel.selectedModel().id, chosen);
        EXPECT_EQ(defaults.string(QStringLiteral("CurrentAIModel")), chosen);
        f.server.releaseStalls();
        ASSERT_TRUE(listed.wait(test::hangBoundMs()));
        // After it: the same model, now with what the server tells of it.
        EXPECT_EQ(viewModel.aiService()->currentModel()->id, chosen);
        EXPECT_EQ(viewModel.selectedModel().contextWindow, 32768);
        EXPECT_EQ(viewModel.aiService()->selectionNote(), std::nullopt);
        EXPECT_EQ(defaults.string(QStringLiteral("CurrentAIModel")), chosen);
        defaults.flush();
    }

    // Removed from the server: the next launch falls back, and says so.
    f.server.enqueue("GET", "/api/tags", localTags({other}));
    UserDefaults defaults(settings);
    AIModelRegistry registry(defaults, f.h.keychain);
    QSignalSpy listed(&registry, &AIModelRegistry::modelsChanged);
    ChatViewModel viewModel(f.h.dependencies(defaults, registry));
    MainWindowUIState state{defaults, f.h.clock};
    ChatTopBarView bar(ChatTopBarDependencies{.theme = f.theme,
                                              .viewModel = viewModel,
                                              .state = state,
                                              .connectionMonitor = f.h.connection,
                                              .clock = f.h.clock});
    bar.resize(1100, 44);
    bar.show();
    EXPECT_FALSE(bar.modelNote()->isVisibleTo(&bar));
    ASSERT_TRUE(listed.wait(test::hangBoundMs()));
    const QString note = chosen + QStringLiteral(" is no longer on the local server; using ") + other +
                         QStringLiteral(" instead.");
    EXPECT_EQ(viewModel.aiService()->currentModel()->id, other);
    EXPECT_EQ(viewModel.aiService()->selectionNote(), note);
    EXPECT_TRUE(bar.modelNote()->isVisibleTo(&bar));
    EXPECT_EQ(bar.modelNote()->toolTip(), note);
    EXPECT_EQ(defaults.string(QStringLiteral("CurrentAIModel")), other);
}

// The local server's own variable moves the default address: the wizard finds
// the server where it names, a chat reaches it there, and the default is kept
// as the default, so the next launch follows the variable as it is then.
TEST(OnboardingWalk, OllamaHostNamesWhereTheWizardAndTheChatFindTheLocalServer) {
    OnboardingFixture f;
    f.ollama.reset();
    const QByteArray saved = qgetenv("OLLAMA_HOST");
    const auto restore =
        qScopeGuard([&saved] { saved.isNull() ? qunsetenv("OLLAMA_HOST") : qputenv("OLLAMA_HOST", saved); });
    qputenv("OLLAMA_HOST", "127.0.0.1:" + QByteArray::number(f.server.port()));
    f.server.setHandler([](const test::RecordedRequest& request) {
        return request.path == u"/v1/chat/completions"
                   ? test::SseScript::answer(QStringLiteral("Hello from the local model.")).response()
                   : localServer(request);
    });
    chooseLocalModel(f, QStringLiteral("Checking for Ollama at 127.0.0.1:%1\u2026").arg(f.server.port()));
    ASSERT_EQ(f.stored(QStringLiteral("CurrentAIModel")), kChosenModel);

    ChatViewModel& chat = *f.h.viewModel;
    chat.setUserInput(QStringLiteral("Say hello"));
    chat.sendMessage();
    ASSERT_TRUE(test::waitUntil([&] { return chat.isRunTaskFinished(); }));
    ASSERT_TRUE(chat.currentConversation().has_value());
    EXPECT_EQ(chat.currentConversation()->messages.last().content,
              QStringLiteral("Hello from the local model."));
    const QList<test::RecordedRequest> requests = f.server.requests();
    const auto sent =
        std::ranges::find(requests, QStringLiteral("/v1/chat/completions"), &test::RecordedRequest::path);
    ASSERT_NE(sent, requests.end());
    EXPECT_EQ(QJsonDocument::fromJson(sent->body).object().value(QStringLiteral("model")).toString(),
              kChosenModel);
    EXPECT_TRUE(
        QString::fromUtf8(f.h.defaults.data(AIModelRegistry::kConfigurationsKey).value_or(QByteArray()))
            .contains(QStringLiteral("localhost:11434")));
}

} // namespace
} // namespace tolva
