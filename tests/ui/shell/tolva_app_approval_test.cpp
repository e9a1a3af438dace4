// A shell command the model asks for, through the application's own wiring: the
// chat's guarded runner asks, the window's approval dialog answers, and the file
// system shows whether the command ran.
#include "brain/brain_config.h"
#include "core/exec_approvals.h"
#include "engine/agent_scenario.h"
#include "sandbox/sandbox.h"
#include "support/event_wait.h"
#include "support/files.h"
#include "ui/shell/app_root_view.h"
#include "ui/shell/app_settings.h"
#include "ui/shell/command_approval_dialog.h"
#include "ui/shell/loopback_provider.h"
#include "ui/shell/main_window.h"
#include "ui/shell/main_window_content.h"
#include "ui/shell/tolva_app.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPlainTextEdit>
#include <QPushButton>
#include <gtest/gtest.h>
#include <memory>

namespace tolva {
namespace {

using namespace Qt::StringLiterals;
using test::SseScript;

class TolvaAppApprovalTest : public testing::Test {
protected:
    TolvaAppApprovalTest() {
        test::useLoopbackProvider(harness, server);
        harness.defaults.set(AppSettings::kHasCompletedOnboardingKey, true);
        // Commands are refused until the user chooses to be asked.
        EXPECT_TRUE(ExecApprovalsStorage::save({.security = ExecSecurityLevel::ask},
                                               ExecApprovalsStorage::fileURL()));
        project = QFileInfo(harness.home.write(u"work/project/README.md"_s, "# Project\n")).canonicalPath();
        app = std::make_unique<TolvaApp>(TolvaAppDependencies{
            .chat = harness.dependencies(), .clock = harness.clock, .bus = bus, .quit = [] {}});
        app->start({});
        harness.clock.advance(StartupSequence::kSplashTimeout);
        auto* content = qobject_cast<MainWindowContent*>(app->mainWindow().centralWidget());
        EXPECT_TRUE(content && qobject_cast<AppRootView*>(content->rootView()));
        vm().setWorkingDirectory(project);
        vm().createNewConversation();
        // No reflection after a run: it would ask the same server, out of the scripted turns.
        BrainConfig quiet;
        quiet.learningEnabled = false;
        app->state().brainConfig().save(quiet);
    }
    ~TolvaAppApprovalTest() override {
        if (CommandApprovalDialog* open = dialog()) {
            open->dismiss();
        }
        vm().cancelCurrentRun();
        test::pumpUntil([&] { return !vm().isLoading(); });
    }

    ChatViewModel& vm() const { return app->state().viewModel(); }
    QString marker() const { return project + u"/ran.txt"_s; }

    // The model asks for `command` through run_command, then ends.
    void sendCommand(const QString& command) {
        const QString arguments =
            QString::fromUtf8(QJsonDocument(QJsonObject{{u"command"_s, command}, {u"cwd"_s, project}})
                                  .toJson(QJsonDocument::Compact));
        server.enqueue("POST", test::kLoopbackChatPath,
                       SseScript::toolCall(u"c1"_s, u"run_command"_s, arguments).response());
        server.enqueue("POST", test::kLoopbackChatPath, SseScript::answer(u"Done."_s).response());
        vm().setUserInput(u"Make the folder"_s);
        vm().sendMessage();
    }
    // How the last tool call of the conversation ended, as stored and as the strip shows it.
    std::pair<std::optional<ToolOutcome>, ToolCallStatus> lastCall() const {
        std::optional<ToolOutcome> stored;
        for (const Message& message : vm().currentConversation()->messages) {
            if (message.role == Message::Role::tool) {
                stored = message.toolOutcome;
            }
        }
        return {stored, vm().activeToolCalls().value(0)};
    }
    static QStringList answers(const CommandApprovalDialog& shown) {
        QStringList texts;
        for (const QPushButton* button : shown.findChildren<QPushButton*>()) {
            texts.append(button->text());
        }
        return texts;
    }

    // The model asks for one command that appends a line to the marker file, then ends.
    void send() {
        const QString arguments = QString::fromUtf8(
            QJsonDocument(QJsonObject{{u"command"_s, u"echo ran >> ran.txt"_s}, {u"cwd"_s, project}})
                .toJson(QJsonDocument::Compact));
        server.enqueue("POST", test::kLoopbackChatPath,
                       SseScript::toolCall(u"c1"_s, u"system_run"_s, arguments).response());
        server.enqueue("POST", test::kLoopbackChatPath, SseScript::answer(u"Done."_s).response());
        vm().setUserInput(u"Append a line to ran.txt"_s);
        vm().sendMessage();
    }
    static CommandApprovalDialog* dialog() {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* found = qobject_cast<CommandApprovalDialog*>(widget); found && found->isVisible()) {
                return found;
            }
        }
        return nullptr;
    }
    static void click(CommandApprovalDialog& shown, const QString& text) {
        for (QPushButton* button : shown.findChildren<QPushButton*>()) {
            if (button->text() == text) {
                button->click();
                return;
            }
        }
        ADD_FAILURE() << "no button " << text.toStdString();
    }
    void answerWith(const QString& button) {
        ASSERT_TRUE(test::pumpUntil([&] { return dialog() != nullptr; }))
            << "the command was not put to the user";
        EXPECT_FALSE(QFile::exists(marker())) << "it ran before the answer";
        CommandApprovalDialog* shown = dialog();
        const auto* text = shown->findChild<QPlainTextEdit*>();
        ASSERT_NE(text, nullptr);
        // The command, then where it runs and that it runs confined.
        EXPECT_TRUE(text->toPlainText().contains(u"\n\necho ran >> ran.txt\nin "_s))
            << text->toPlainText().toStdString();
        EXPECT_TRUE(text->toPlainText().endsWith(
            u"It runs confined: writes outside the project and the temporary folder are refused."_s))
            << text->toPlainText().toStdString();
        click(*shown, button);
        ASSERT_TRUE(test::pumpUntil([&] { return !vm().isLoading(); }));
    }

    test::LoopbackHttpServer server;
    test::ViewModelHarness harness;
    EventBus bus;
    QString project;
    std::unique_ptr<TolvaApp> app;
};

TEST_F(TolvaAppApprovalTest, RunOnceInTheWindowRunsTheCommandOnce) {
    send();
    answerWith(CommandApprovalDialog::kRunOnceText);
    EXPECT_EQ(test::readAll(marker()), QByteArray("ran\n"));
    EXPECT_EQ(dialog(), nullptr);
}

TEST_F(TolvaAppApprovalTest, DenyInTheWindowRunsNothing) {
    send();
    answerWith(CommandApprovalDialog::kDenyText);
    EXPECT_FALSE(QFile::exists(marker()));
    EXPECT_EQ(QDir(project).entryList(QDir::Files | QDir::Hidden), QStringList{u"README.md"_s});
}

// The default preset lists the read-only programs; anything else is asked,
// with all three answers, and each answer does what it says. A denied or
// refused call is no success anywhere it is shown.
TEST_F(TolvaAppApprovalTest, TheBalancedPresetAsksAboutAMissAndEachOfTheThreeAnswersHolds) {
    const QString policy = ExecApprovalsStorage::fileURL();
    ASSERT_TRUE(ExecApprovalsStorage::save(configuration(ExecSecurityPreset::balanced), policy));
    const QString made = project + u"/x"_s;
    const auto answer = [&](const QString& button) {
        ASSERT_TRUE(test::pumpUntil([&] { return dialog() != nullptr; })) << "a miss was not put to the user";
        EXPECT_FALSE(QFileInfo::exists(made)) << "it ran before the answer";
        click(*dialog(), button);
        ASSERT_TRUE(test::pumpUntil([&] { return !vm().isLoading(); }));
    };

    sendCommand(u"mkdir x"_s);
    ASSERT_TRUE(test::pumpUntil([&] { return dialog() != nullptr; })) << "a miss was not put to the user";
    QStringList offered{CommandApprovalDialog::kRunOnceText, CommandApprovalDialog::kAlwaysAllowText,
                        CommandApprovalDialog::kDenyText};
    if (CommandConfinement::shared().confines()) {
        offered.insert(2, CommandApprovalDialog::kRunUnconfinedOnceText);
    }
    EXPECT_EQ(answers(*dialog()), offered);
    answer(CommandApprovalDialog::kDenyText);
    EXPECT_FALSE(QFileInfo::exists(made));
    auto [stored, strip] = lastCall();
    EXPECT_EQ(stored, ToolOutcome::denied);
    EXPECT_EQ(strip.status, ToolCallStatus::ToolRunStatus::failed);
    EXPECT_NE(strip.currentStep, u"Completed"_s);

    sendCommand(u"mkdir x"_s);
    answer(CommandApprovalDialog::kRunOnceText);
    EXPECT_TRUE(QFileInfo(made).isDir());
    EXPECT_EQ(lastCall().first, ToolOutcome::succeeded);
    ASSERT_TRUE(QDir(made).removeRecursively());
    // Once means once: the same line is asked again.
    sendCommand(u"mkdir x"_s);
    answer(CommandApprovalDialog::kAlwaysAllowText);
    EXPECT_TRUE(QFileInfo(made).isDir());
    const ExecApprovalsConfig allowed = ExecApprovalsStorage::load(policy);
    ASSERT_FALSE(allowed.allowlist.isEmpty());
    EXPECT_EQ(allowed.allowlist.last().source, u"always-allow"_s);
    EXPECT_TRUE(allowed.allowlist.last().pattern.endsWith(u"/mkdir"_s))
        << allowed.allowlist.last().pattern.toStdString();
    ASSERT_TRUE(QDir(made).removeRecursively());
    // The entry speaks for the program from now on: no question.
    sendCommand(u"mkdir x"_s);
    ASSERT_TRUE(test::pumpUntil([&] { return !vm().isLoading(); }));
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_TRUE(QFileInfo(made).isDir());

    // Without asking on a miss the line is refused, and that is no success either.
    ExecApprovalsConfig refusing = configuration(ExecSecurityPreset::permissive);
    refusing.askOnMiss = false;
    ASSERT_TRUE(ExecApprovalsStorage::save(refusing, policy));
    sendCommand(u"rmdir x"_s);
    ASSERT_TRUE(test::pumpUntil([&] { return !vm().isLoading(); }));
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_TRUE(QFileInfo(made).isDir());
    std::tie(stored, strip) = lastCall();
    EXPECT_EQ(stored, ToolOutcome::refused);
    EXPECT_EQ(strip.status, ToolCallStatus::ToolRunStatus::failed);
    EXPECT_EQ(strip.currentStep, u"Refused"_s);
}

} // namespace
} // namespace tolva
