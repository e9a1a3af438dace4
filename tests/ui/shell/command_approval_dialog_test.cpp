#include "engine/chat_view_model_harness.h"
#include "support/qt_printers.h"
#include "ui/shell/command_approval_dialog.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using Response = SystemRunApprovalResponse;

QPushButton* buttonNamed(const QWidget& dialog, const QString& text) {
    for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
        if (button->text() == text) {
            return button;
        }
    }
    return nullptr;
}

class CommandApprovalDialogTest : public testing::Test {
protected:
    QCoro::Task<Response> request(const QString& command, const QString& path) {
        return viewModel.requestSystemRunApproval(command, path);
    }
    CommandApprovalDialog* shown() const { return prompt.dialog(); }

    test::ViewModelHarness harness;
    ChatViewModel& viewModel = harness.start();
    QWidget host;
    CommandApprovalPrompt prompt{viewModel, host};
};

TEST_F(CommandApprovalDialogTest, ShowsThePathABlankLineAndTheWholeCommandAsPlainText) {
    EXPECT_EQ(CommandApprovalDialog::message(
                  {QUuid::createUuid(), QStringLiteral("ls -la"), QStringLiteral("/bin/ls")}),
              QStringLiteral("/bin/ls\n\nls -la"));

    const QString command =
        QStringLiteral("echo '<b>done</b>' &amp;&amp; rm -rf <i>build</i> # ") + QString(300, u'x');
    auto waiting = request(command, QStringLiteral("/bin/echo"));
    ASSERT_NE(shown(), nullptr);
    EXPECT_TRUE(shown()->isVisible());
    EXPECT_EQ(shown()->windowTitle(), QStringLiteral("Allow this command?"));

    const auto* message = shown()->findChild<QPlainTextEdit*>();
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->toPlainText(), QStringLiteral("/bin/echo\n\n") + command);
    EXPECT_TRUE(message->isReadOnly());
    for (const QLabel* label : shown()->findChildren<QLabel*>()) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
    }
}

TEST_F(CommandApprovalDialogTest, NoButtonIsADefaultSoReturnAnswersNothing) {
    auto waiting = request(QStringLiteral("git push --force"), QStringLiteral("/usr/bin/git"));
    CommandApprovalDialog* dialog = shown();
    ASSERT_NE(dialog, nullptr);
    const QList<QPushButton*> buttons = dialog->findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 3);
    EXPECT_EQ(buttons[0]->text(), QStringLiteral("Run Once"));
    EXPECT_EQ(buttons[1]->text(), QStringLiteral("Always Allow"));
    EXPECT_EQ(buttons[2]->text(), QStringLiteral("Deny"));

    QList<QWidget*> targets{dialog, dialog->findChild<QPlainTextEdit*>()};
    for (QPushButton* button : buttons) {
        EXPECT_FALSE(button->isDefault()) << button->text().toStdString();
        EXPECT_FALSE(button->autoDefault()) << button->text().toStdString();
        targets.append(button);
    }
    for (QWidget* target : targets) {
        target->setFocus();
        QTest::keyClick(target, Qt::Key_Return);
        QTest::keyClick(target, Qt::Key_Enter);
    }
    EXPECT_FALSE(waiting.isReady());
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(viewModel.approvalDenialsSinceLastRun(), 0);
}

TEST_F(CommandApprovalDialogTest, ALineNoEntryCouldSpeakForOffersNoAlwaysAllow) {
    auto waiting = viewModel.requestSystemRunApproval(QStringLiteral("echo hi; touch p"),
                                                      QStringLiteral("/usr/bin/echo"), /*offersAlwaysAllow=*/false);
    ASSERT_NE(shown(), nullptr);
    QStringList texts;
    for (const QPushButton* button : shown()->findChildren<QPushButton*>()) {
        texts.append(button->text());
    }
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Run Once"), QStringLiteral("Deny")}));
    // An answer the prompt did not offer, from elsewhere, counts for this once.
    viewModel.respondToSystemRunApproval(Response::allowAlways);
    EXPECT_EQ(QCoro::waitFor(std::move(waiting)), Response::allowOnce);
}

TEST(CommandApprovalDialog, EachWayOfAnsweringGivesItsAnswerAndCountsOnlyDenials) {
    const struct {
        const char* how;
        Response answer;
        int denials;
    } cases[] = {
        {"Run Once", Response::allowOnce, 0},
        {"Always Allow", Response::allowAlways, 0},
        {"Deny", Response::deny, 1},
        {"Escape", Response::deny, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        test::ViewModelHarness harness;
        ChatViewModel& viewModel = harness.start();
        QWidget host;
        const CommandApprovalPrompt prompt(viewModel, host);
        auto waiting =
            viewModel.requestSystemRunApproval(QStringLiteral("make"), QStringLiteral("/usr/bin/make"));
        ASSERT_NE(prompt.dialog(), nullptr);
        const QPointer<CommandApprovalDialog> dialog = prompt.dialog();

        if (QPushButton* button = buttonNamed(*dialog, QString::fromLatin1(c.how))) {
            button->click();
        } else {
            QTest::keyClick(dialog, Qt::Key_Escape);
        }
        ASSERT_TRUE(waiting.isReady());
        EXPECT_EQ(QCoro::waitFor(std::move(waiting)), c.answer);
        EXPECT_EQ(viewModel.approvalDenialsSinceLastRun(), c.denials);
        EXPECT_FALSE(viewModel.pendingSystemRunApproval().has_value());
        EXPECT_EQ(prompt.dialog(), nullptr);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(dialog.isNull());
    }
}

TEST_F(CommandApprovalDialogTest, ARequestAnsweredElsewhereClosesItsDialogWithoutTouchingTheNext) {
    auto first = request(QStringLiteral("rm -r build"), QStringLiteral("/usr/bin/rm"));
    auto second = request(QStringLiteral("make"), QStringLiteral("/usr/bin/make"));
    const QUuid firstId = viewModel.pendingSystemRunApproval()->id;
    // A dialog of its own for the first request, apart from the prompt's.
    const QPointer<CommandApprovalDialog> stale =
        new CommandApprovalDialog(viewModel, *viewModel.pendingSystemRunApproval(), &host);
    stale->open();

    // Answered from the notification's action.
    viewModel.respondToSystemRunApproval(Response::allowOnce, firstId);
    EXPECT_EQ(QCoro::waitFor(std::move(first)), Response::allowOnce);
    ASSERT_FALSE(stale.isNull());
    EXPECT_FALSE(stale->isVisible());
    // A late answer from the stale dialog misses the request now shown.
    stale->reject();
    buttonNamed(*stale, QStringLiteral("Run Once"))->click();
    EXPECT_FALSE(second.isReady());
    EXPECT_EQ(viewModel.approvalDenialsSinceLastRun(), 0);

    ASSERT_NE(shown(), nullptr);
    EXPECT_NE(shown()->requestId(), firstId);
    EXPECT_EQ(shown()->requestId(), viewModel.pendingSystemRunApproval()->id);
    EXPECT_TRUE(shown()->isVisible());
}

TEST_F(CommandApprovalDialogTest, QueuedRequestsAreAskedOneAfterTheOther) {
    auto first = request(QStringLiteral("npm test"), QStringLiteral("/usr/bin/npm"));
    auto second = request(QStringLiteral("git commit"), QStringLiteral("/usr/bin/git"));
    ASSERT_NE(shown(), nullptr);
    const auto message = [this] { return shown()->findChild<QPlainTextEdit*>(); };
    EXPECT_EQ(message()->toPlainText(), QStringLiteral("/usr/bin/npm\n\nnpm test"));

    buttonNamed(*shown(), QStringLiteral("Run Once"))->click();
    EXPECT_EQ(QCoro::waitFor(std::move(first)), Response::allowOnce);
    EXPECT_FALSE(second.isReady());
    ASSERT_NE(shown(), nullptr);
    EXPECT_EQ(message()->toPlainText(), QStringLiteral("/usr/bin/git\n\ngit commit"));

    buttonNamed(*shown(), QStringLiteral("Deny"))->click();
    EXPECT_EQ(QCoro::waitFor(std::move(second)), Response::deny);
    EXPECT_EQ(shown(), nullptr);
    EXPECT_EQ(viewModel.approvalDenialsSinceLastRun(), 1);
}

} // namespace
} // namespace tolva
