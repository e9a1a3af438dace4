#include "core/exec_approvals.h"
#include "core/skills_settings_storage.h"
#include "engine/provider_servers.h"
#include "onboarding_fixture.h"
#include "os/keychain_backend.h"
#include "os/paths.h"
#include "support/fixtures.h"
#include "tools/dispatch/tool_dispatcher.h"
#include "tools/exec/guarded_command_tools.h"
#include "tools/gate/tool_gate.h"
#include "tools/tool_executor.h"
#include "ui/onboarding/model_step.h"
#include "ui/onboarding/onboarding_style.h"
#include "ui/onboarding/provider_step.h"
#include "ui/onboarding/security_step.h"
#include "ui/onboarding/skills_step.h"
#include "ui/settings/provider_key_checks.h"
#include "ui/settings/providers_tab.h"

#include <QCheckBox>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <chrono>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using namespace std::chrono_literals;
using test::OnboardingFixture;
using test::ScriptedResponse;

// The wizard on the given step, the consent already given.
void walkTo(OnboardingFixture& f, OnboardingStep step) {
    f.h.defaults.set(OnboardingView::kPrivacyConsentKey, true);
    OnboardingView& wizard = f.launch();
    wizard.state().keyEntryDeferred = true;
    while (wizard.state().currentStep != step) {
        wizard.goNext();
    }
}

bool storedConfigurationNames(const OnboardingFixture& f, AIProvider provider) {
    const QByteArray stored = f.h.defaults.data(AIModelRegistry::kConfigurationsKey).value_or(QByteArray());
    return QString::fromUtf8(stored).contains(u'"' + rawValue(provider) + u'"');
}

TEST(OnboardingProviderStep, TheLocalServerCheckReportsOnlyForTheCardItWasStartedFor) {
    struct Case {
        const char* name;
        std::optional<ScriptedResponse> answer; // none: nothing listens
        bool switchCardMidCheck;
        QString line;
        bool advances;
        bool writesConfiguration;
    };
    const Case cases[] = {
        {"running, no models", ScriptedResponse::json(200, R"({"models":[]})"), false,
         QStringLiteral("\u2714 ") + ProviderStep::kLocalRunningText, true, true},
        {"stopped", std::nullopt, false, QStringLiteral("\u26A0 ") + ProviderStep::kLocalUnreachableText,
         false, false},
        {"another card chosen meanwhile", ScriptedResponse::json(200, R"({"models":[]})"), true, QString(),
         false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OnboardingFixture f;
        std::optional<ScopedDefaultBaseURL> nobody;
        if (!c.answer) {
            nobody.emplace(AIProvider::ollama, QStringLiteral("http://127.0.0.1:9/v1"));
        } else {
            f.server.setHandler([answer = *c.answer](const test::RecordedRequest&) {
                ScriptedResponse late = answer;
                late.chunks.prepend({QByteArray(), 300ms});
                return late;
            });
        }
        walkTo(f, OnboardingStep::provider);
        f.wizard().state().keyEntryDeferred = false;
        auto& step = f.step<ProviderStep>();
        step.card(AIProvider::ollama)->click();
        step.checkConnectionButton()->click();
        EXPECT_EQ(step.localServerText(),
                  ProviderStep::localCheckingText(
                      f.h.registry->getProviderConfig(AIProvider::ollama)->requestBaseURL()));
        if (c.switchCardMidCheck) {
            step.card(AIProvider::anthropic)->click();
            QTest::qWait(800);
            EXPECT_EQ(f.wizard().state().keyValidationState.kind, KeyValidationState::Kind::idle);
        } else {
            EXPECT_TRUE(QTest::qWaitFor([&] { return step.localServerText() == c.line; }, 10000))
                << step.localServerText().toStdString();
        }
        f.wizard().refreshNavigation();
        EXPECT_EQ(f.wizard().nextButton()->isEnabled(), c.advances);
        EXPECT_EQ(storedConfigurationNames(f, AIProvider::ollama), c.writesConfiguration);
    }
}

// Stores nothing, refuses everything: a keyring that is locked for good.
class RefusingKeychain final : public KeychainBackend {
public:
    bool store(const QString&, const QString&, const QString&) override { return false; }
    std::optional<QString> lookup(const QString&, const QString&) const override { return std::nullopt; }
    bool clear(const QString&, const QString&) override { return false; }
};

TEST(OnboardingProviderStep, APastedLineBreakKeepsTheKeyAndARefusingKeyringIsNeverCalledSaved) {
    RefusingKeychain backend;
    KeychainStorage refusing{backend};
    OnboardingFixture f;
    f.prepareRegistry(refusing);
    walkTo(f, OnboardingStep::provider);
    f.wizard().state().keyEntryDeferred = false;
    auto& step = f.step<ProviderStep>();

    step.keyField()->setText(QStringLiteral("\n"));
    EXPECT_FALSE(step.validateButton()->isEnabled());
    step.saveProviderKey();
    EXPECT_FALSE(f.wizard().state().hasSavedKey);

    step.keyField()->setText(QStringLiteral("\tsk-ant-refused\r\n"));
    step.validateButton()->click();
    // The keyring answers on its worker.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return step.keyringFailureText() == ProvidersTab::kNotStoredText; }, 10000));
    EXPECT_FALSE(step.feedbackText().contains(QStringLiteral("saved")));
    for (const test::RecordedRequest& request : f.server.requests()) {
        EXPECT_TRUE(request.header("x-api-key").isEmpty()) << "a key the keyring refused is not probed";
    }
    // The key is in memory and counts until the program quits.
    EXPECT_EQ(f.h.registry->getProviderConfig(AIProvider::anthropic)->apiKey,
              QStringLiteral("sk-ant-refused"));
    EXPECT_TRUE(f.wizard().nextButton()->isEnabled());
    EXPECT_TRUE(step.noteText().isEmpty());
}

// A keyed provider's server: every GET is its key probe, answered as a
// provider that takes the key; every POST a chat turn in its own format.
ScriptedResponse keyedServer(const QByteArray& turn, const test::RecordedRequest& request) {
    return request.method == u"GET" ? ScriptedResponse::json(200, "{}") : ScriptedResponse::sse(turn);
}

QByteArray plainTextTurn(AIProvider provider) {
    const QString format = provider == AIProvider::anthropic ? QStringLiteral("anthropic")
                           : provider == AIProvider::google  ? QStringLiteral("gemini")
                                                             : QStringLiteral("openai");
    QFile fixture(test::fixturePath(QStringLiteral("streams/%1/plain_text.sse").arg(format)));
    EXPECT_TRUE(fixture.open(QIODevice::ReadOnly));
    return fixture.readAll();
}

// A base address stored for a provider is where its key is checked and its
// chat goes, from the wizard and from the Providers tab alike; the wizard,
// which asks for a key only, keeps the address, and the public host (the
// fixture's server stands in for every one) is never asked.
TEST(OnboardingProviderStep, EachKeyIsCheckedAndUsedAtItsStoredBaseAddress) {
    OnboardingFixture f;
    test::ProviderServers servers(false);
    servers.storeConfigurations(f.h.defaults);
    servers.of(AIProvider::ollama).setHandler([](const test::RecordedRequest&) {
        return ScriptedResponse::json(200, R"({"models":[]})");
    });
    const std::vector<AIProvider> keyed{AIProvider::anthropic, AIProvider::openAI, AIProvider::google,
                                        AIProvider::openRouter};
    for (const AIProvider provider : keyed) {
        servers.of(provider).setHandler(
            [turn = plainTextTurn(provider)](const auto& request) { return keyedServer(turn, request); });
    }
    walkTo(f, OnboardingStep::provider);
    f.wizard().state().keyEntryDeferred = false;
    ChatViewModel& vm = *f.h.viewModel;
    AIModelRegistry& registry = *f.h.registry;
    SettingsViewState settings;
    ProviderKeyChecks::fillFields(settings, registry);
    const ProviderSettingsServices tab{.registry = registry, .localModels = *f.localModels};

    for (const AIProvider provider : keyed) {
        SCOPED_TRACE(rawValue(provider).toStdString());
        test::LoopbackHttpServer& server = servers.of(provider);
        const auto probes = [&] {
            QStringList keys;
            for (const test::RecordedRequest& request : server.requests()) {
                if (request.method == u"GET") {
                    keys.append(QString::fromUtf8(
                        request.header(provider == AIProvider::anthropic ? "x-api-key"
                                       : provider == AIProvider::google  ? "x-goog-api-key"
                                                                         : "Authorization")));
                }
            }
            return keys;
        };
        const QString wizardKey = QStringLiteral("wizard-") + rawValue(provider);
        auto& step = f.step<ProviderStep>();
        step.card(provider)->click();
        step.keyField()->setText(wizardKey);
        step.validateButton()->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return probes().size() == 1; }, 30000));
        EXPECT_TRUE(probes().constFirst().endsWith(wizardKey));
        EXPECT_EQ(registry.getProviderConfig(provider)->baseURL, servers.baseURL(provider));

        settings.setAPIKeyText(provider, QStringLiteral("tab-") + rawValue(provider));
        ProviderKeyChecks::save(settings, tab, provider);
        ASSERT_TRUE(QTest::qWaitFor([&] { return probes().size() == 2; }, 30000));
        EXPECT_TRUE(probes().constLast().endsWith(QStringLiteral("tab-") + rawValue(provider)));

        vm.selectProviderAndModel(provider, *registry.defaultModel(provider));
        vm.setUserInput(QStringLiteral("Hello"));
        vm.sendMessage();
        ASSERT_TRUE(QTest::qWaitFor([&] { return vm.isRunTaskFinished(); }, 30000));
        const QList<test::RecordedRequest> sent = server.requests();
        const auto chats =
            std::count_if(sent.cbegin(), sent.cend(),
                          [](const test::RecordedRequest& request) { return request.method == u"POST"; });
        EXPECT_EQ(chats, 1);
        EXPECT_EQ(vm.errorMessage(), std::nullopt);
    }
    EXPECT_EQ(servers.requestsBeside(AIProvider::ollama).size(), 3 * 4)
        << "each keyed server: two probes, one chat";
    EXPECT_TRUE(f.server.requests().isEmpty());
}

TEST(OnboardingSkillsStep, TheCountIsOfDistinctSkillsAndAnEmptyChoiceStoresNothing) {
    const QList<SkillPack>& catalogue = SkillPack::builtInPacks();
    struct Case {
        QSet<QString> packs;
        qsizetype count;
    };
    for (const Case& c : {Case{{QStringLiteral("ios-dev"), QStringLiteral("code-quality")}, 13},
                          Case{{QStringLiteral("full-stack-web"), QStringLiteral("backend-apis")}, 5},
                          Case{{QStringLiteral("no-such-pack")}, 0}}) {
        EXPECT_EQ(SkillPackChoice::selectedSkillCount(c.packs, catalogue), c.count);
    }
    EXPECT_EQ(SkillPackChoice::featuredPacks(catalogue).size(), 8);
    EXPECT_EQ(SkillPackChoice::remainingPacks(catalogue).size(), catalogue.size() - 8);

    OnboardingFixture f;
    walkTo(f, OnboardingStep::skills);
    auto& step = f.step<SkillsStep>();
    ASSERT_NE(step.showAllButton(), nullptr);
    EXPECT_EQ(step.showAllButton()->text(), QStringLiteral("Show all %1 packs").arg(catalogue.size()));
    step.showAll();
    EXPECT_EQ(step.rows().size(), catalogue.size());
    step.toggle(QStringLiteral("code-quality"));
    EXPECT_TRUE(step.countText().isEmpty());
    // The allowlist's own first-use seeding and the launch's seeding are done first.
    f.root->seeding().waitForFinished();
    const QSet<QString> before = SkillsSettingsStorage::loadAllowlist(f.h.defaults);
    const QJsonValue stored = f.h.defaults.value(SkillsSettingsStorage::kAllowlistKey);
    f.wizard().completeOnboarding();
    EXPECT_EQ(f.h.defaults.value(SkillsSettingsStorage::kAllowlistKey), stored);
    EXPECT_EQ(SkillsSettingsStorage::loadAllowlist(f.h.defaults), before);
}

TEST(OnboardingModelStep, ContextSizesAreWholeThousands) {
    for (const auto& [window, text] :
         {std::pair{200000, "200K"}, {8192, "8K"}, {1000000, "1000K"}, {999, "0K"}}) {
        EXPECT_EQ(contextThousands(window), QString::fromLatin1(text));
    }
}

class OnboardingSecurityStep : public testing::Test {
protected:
    // The shell tool behind the one gate, reading the policy the wizard wrote.
    QString run(const QString& command) {
        ToolRoutingTable table;
        registerGuardedCommandTools(
            table, GuardedCommandServices{.runner = std::make_shared<GuardedCommandRunner>()});
        ToolGate gate(ToolGate::Services{
            .programs = {.approver = approver, .policyPath = ExecApprovalsStorage::fileURL()}});
        ToolDispatcher dispatcher(table, McpToolCaller::none(), DispatchGates{.gate = gate}, Clock::system());
        ToolRun call;
        call.offered.builtInNames = {QStringLiteral("run_command")};
        const QJsonObject arguments{{"command", command}, {"cwd", folder->path()}};
        return QCoro::waitFor(dispatcher.executeToolCall(
            QStringLiteral("run_command"), QString::fromUtf8(QJsonDocument(arguments).toJson()), call));
    }

    class CountingApprover final : public SystemRunApprover {
    public:
        QCoro::Task<SystemRunApprovalResponse> request(QString command, QString, SystemRunApprovalOffers,
                                                       CancellationToken) override {
            // The command leads the prompt, before where it runs and how.
            asked.append(command.section(u'\n', 0, 0));
            co_return SystemRunApprovalResponse::deny;
        }
        void record(SystemRunHistoryEntry) override {}
        QStringList asked;
    };

    std::shared_ptr<CountingApprover> approver = std::make_shared<CountingApprover>();
    // Where the commands run: in the test's home folder, which a confined run
    // sees (not in /tmp, which it has of its own), made once the home is.
    std::optional<QTemporaryDir> folder;
};

TEST_F(OnboardingSecurityStep, BalancedLetsListingRunUnaskedAndKeepsRemovalFromRunning) {
    OnboardingFixture f;
    folder.emplace(Paths::home() + QStringLiteral("/folder-XXXXXX"));
    const QString policy = ExecApprovalsStorage::fileURL();
    ASSERT_TRUE(ExecApprovalsStorage::save(
        {.security = ExecSecurityLevel::allow,
         .askOnMiss = false,
         .allowlist = {{QStringLiteral("/usr/bin/rm"), QStringLiteral("always-allow")}}},
        policy));
    walkTo(f, OnboardingStep::security);
    f.step<SecurityStep>().card(ExecSecurityPreset::balanced)->click();
    EXPECT_EQ(ExecApprovalsStorage::load(policy), configuration(ExecSecurityPreset::balanced))
        << "the earlier entries are gone";

    QFile x(folder->filePath(QStringLiteral("x")));
    ASSERT_TRUE(x.open(QIODevice::WriteOnly));
    x.close();
    EXPECT_TRUE(run(QStringLiteral("ls")).contains(u'x'));
    EXPECT_TRUE(approver->asked.isEmpty());
    // Not on the list: asked about, and denied here.
    run(QStringLiteral("rm x"));
    EXPECT_EQ(approver->asked, QStringList{QStringLiteral("rm x")});
    EXPECT_TRUE(QFile::exists(x.fileName()));
}

// Finishing on the marked card without a tap leaves the marked posture in
// force, not the refuse-everything of a missing file; a policy the user
// already has is theirs and stays.
TEST_F(OnboardingSecurityStep, FinishingWithoutATapAppliesTheMarkedPresetOnlyWhereNoPolicyExists) {
    for (const bool hadPolicy : {false, true}) {
        SCOPED_TRACE(hadPolicy);
        OnboardingFixture f;
        const QString policy = ExecApprovalsStorage::fileURL();
        ASSERT_FALSE(QFileInfo::exists(policy));
        const ExecApprovalsConfig own{.security = ExecSecurityLevel::ask};
        if (hadPolicy) {
            ASSERT_TRUE(ExecApprovalsStorage::save(own, policy));
        }
        walkTo(f, OnboardingStep::security);
        f.wizard().nextButton()->click();
        ASSERT_TRUE(f.h.defaults.boolean(OnboardingView::kHasCompletedOnboardingKey).value_or(false));
        EXPECT_EQ(ExecApprovalsStorage::load(policy),
                  hadPolicy ? own : configuration(ExecSecurityPreset::balanced));
    }
}

// Strict refuses MCP tools as well as commands, and its card says so.
TEST_F(OnboardingSecurityStep, StrictsCardSaysItCoversMcpTools) {
    OnboardingFixture f;
    walkTo(f, OnboardingStep::security);
    const QString shown = f.step<SecurityStep>().card(ExecSecurityPreset::strict)->accessibleDescription();
    EXPECT_TRUE(shown.contains(QStringLiteral("shell commands, MCP tools and reads outside the project")))
        << shown.toStdString();
}

TEST_F(OnboardingSecurityStep, AFailedWriteSaysSoAndLeavesNoFile) {
    OnboardingFixture f;
    const QString data = qEnvironmentVariable("XDG_DATA_HOME");
    ASSERT_FALSE(data.isEmpty());
    QDir().mkpath(data);
    QFile blocker(data + QStringLiteral("/Tolva"));
    QFile::remove(blocker.fileName());
    QDir(blocker.fileName()).removeRecursively();
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.write("not a folder");
    blocker.close();

    walkTo(f, OnboardingStep::security);
    auto& step = f.step<SecurityStep>();
    step.card(ExecSecurityPreset::strict)->click();
    EXPECT_TRUE(step.failureText().startsWith(QStringLiteral("Couldn't save the security preset")))
        << step.failureText().toStdString();
    EXPECT_EQ(f.wizard().state().selectedSecurityPreset, ExecSecurityPreset::strict);
    EXPECT_TRUE(f.wizard().nextButton()->isEnabled());
    QFile kept(blocker.fileName());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("not a folder"));
}

} // namespace
} // namespace tolva
