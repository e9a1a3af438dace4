#include "onboarding_fixture.h"

#include "core/exec_approvals.h"
#include "core/skill_pack.h"
#include "support/event_wait.h"
#include "support/log_capture.h"
#include "ui/onboarding/appearance_step.h"
#include "ui/onboarding/model_step.h"
#include "ui/onboarding/onboarding_style.h"
#include "ui/onboarding/provider_step.h"
#include "ui/onboarding/security_step.h"
#include "ui/onboarding/skills_step.h"
#include "ui/shell/window_opener.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using test::OnboardingFixture;
using test::ScriptedResponse;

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
    QString text = QStringLiteral("1 %1 %2\n").arg(rawValue(config.security),
                                                  config.askOnMiss ? QStringLiteral("True") : QStringLiteral("False"));
    for (const ExecAllowlistEntry& entry : config.allowlist) {
        text += entry.pattern + u' ' + entry.source + u'\n';
    }
    return text;
}

TEST(OnboardingWalk, AFreshProfileWalksEveryStepToTheWelcomeWindow) {
    const test::LogCapture logs;
    OnboardingFixture f;
    f.server.enqueue("GET", QStringLiteral("/v1/models"), ScriptedResponse::json(401, R"({"error":"bad key"})"));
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
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return provider.feedbackText() ==
               QStringLiteral("Anthropic rejected this key. It was saved \u2014 double-check it and save again.");
    }, 10000)) << provider.feedbackText().toStdString();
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
    const QStringList allowlist = f.h.defaults.stringList(QStringLiteral("EnabledSkillsAllowlist")).value_or(QStringList());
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

} // namespace
} // namespace tolva
