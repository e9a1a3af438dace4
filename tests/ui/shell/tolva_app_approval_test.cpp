// A shell command the model asks for, through the application's own wiring: the
// chat's guarded runner asks, the window's approval dialog answers, and the file
// system shows whether the command ran.
#include "core/exec_approvals.h"
#include "engine/agent_scenario.h"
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
        EXPECT_TRUE(ExecApprovalsStorage::save({.security = ExecSecurityLevel::ask}, ExecApprovalsStorage::fileURL()));
        project = QFileInfo(harness.home.write(u"work/project/README.md"_s, "# Project\n")).canonicalPath();
        app = std::make_unique<TolvaApp>(
            TolvaAppDependencies{.chat = harness.dependencies(), .clock = harness.clock, .bus = bus, .quit = [] {}});
        app->start({});
        harness.clock.advance(StartupSequence::kSplashTimeout);
        auto* content = qobject_cast<MainWindowContent*>(app->mainWindow().centralWidget());
        EXPECT_TRUE(content && qobject_cast<AppRootView*>(content->rootView()));
        vm().setWorkingDirectory(project);
        vm().createNewConversation();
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

    // The model asks for one command that appends a line to the marker file, then ends.
    void send() {
        const QString arguments = QString::fromUtf8(
            QJsonDocument(QJsonObject{{u"command"_s, u"echo ran >> ran.txt"_s}, {u"cwd"_s, project}})
                .toJson(QJsonDocument::Compact));
        server.enqueue("POST", test::kLoopbackChatPath, SseScript::toolCall(u"c1"_s, u"system_run"_s, arguments).response());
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
        ASSERT_TRUE(test::pumpUntil([&] { return dialog() != nullptr; })) << "the command was not put to the user";
        EXPECT_FALSE(QFile::exists(marker())) << "it ran before the answer";
        CommandApprovalDialog* shown = dialog();
        const auto* text = shown->findChild<QPlainTextEdit*>();
        ASSERT_NE(text, nullptr);
        EXPECT_TRUE(text->toPlainText().endsWith(u"\n\necho ran >> ran.txt"_s)) << text->toPlainText().toStdString();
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

} // namespace
} // namespace tolva
