// The chat window on a virtual desktop, as a new user meets it: code blocks of
// an answer run through the command gate, and question grids answer only the
// latest question.
#include "core/exec_approvals.h"
#include "desktop_app.h"
#include "pixel_sampling.h"
#include "sandbox/sandbox.h"
#include "support/event_wait.h"
#include "ui/chat/clarifying_question_grid.h"
#include "ui/chat/code_block_view.h"
#include "ui/chat/code_run_confirmation.h"
#include "ui/chat/empty_state_views.h"
#include "ui/kit/color_scheme.h"
#include "ui/shell/main_window_content.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QToolButton>
#include <QUuid>

namespace tolva {
namespace {

using namespace Qt::StringLiterals;

// The processes of a session, as the system lists them.
QStringList pgrep(const QStringList& arguments) {
    QProcess process;
    process.start(u"pgrep"_s, arguments);
    process.waitForFinished(test::hangBoundMs());
    return QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

class ChatWindowDesktopTest : public test::DesktopApp {
protected:
    void writePolicy(ExecSecurityLevel level) {
        ASSERT_TRUE(ExecApprovalsStorage::save({.security = level}, ExecApprovalsStorage::fileURL()));
    }

    // Clicks Run as the user does, checks what the confirmation shows and accepts it.
    void runConfirmed(CodeBlockView& block) {
        QTest::mouseClick(block.runButton(), Qt::LeftButton);
        CodeRunConfirmation* confirmation = block.runConfirmation();
        ASSERT_NE(confirmation, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(confirmation));
        EXPECT_EQ(confirmation->commandView()->toPlainText(), block.actions().code());
        EXPECT_EQ(confirmation->folderText(), u"Runs in %1:"_s.arg(project));
        QTest::mouseClick(confirmation->runButton(), Qt::LeftButton);
    }

    static bool finished(CodeBlockView& block) {
        return test::pumpUntil([&] { return !block.actions().isRunning() && block.actions().lastRun(); },
                               kPatienceMs);
    }
};

TEST_F(ChatWindowDesktopTest, RunConfirmsTheLineRunsItInTheProjectAndStopEndsItsWholeSession) {
    const QString marker = QUuid::createUuid().toString(QUuid::WithoutBraces);
    answerWith(u"Try these:\n\n```bash\npwd; touch ran.txt; echo done >&2; exit 3\n```\n\n"
               u"```bash\necho started-%1; sleep 100; echo woke\n```"_s.arg(marker));
    ContentView& content = launch();
    writePolicy(ExecSecurityLevel::allow);
    send(content, u"How do I check the folder?"_s);
    ASSERT_TRUE(idleWithShape({u"user"_s, u"assistant"_s}));
    MessageRow& row = lastRow(content);
    const QList<CodeBlockView*> blocks = row.markdownView()->findChildren<CodeBlockView*>();
    ASSERT_EQ(blocks.size(), 2);
    CodeBlockView& first = *blocks[0];
    CodeBlockView& sleeper = *blocks[1];

    // Cancelled, nothing runs.
    QTest::mouseClick(first.runButton(), Qt::LeftButton);
    ASSERT_NE(first.runConfirmation(), nullptr);
    QTest::mouseClick(first.runConfirmation()->cancelButton(), Qt::LeftButton);
    QTest::qWait(200);
    EXPECT_FALSE(QFile::exists(project + u"/ran.txt"_s));

    ASSERT_NO_FATAL_FAILURE(runConfirmed(first));
    ASSERT_TRUE(finished(first));
    EXPECT_TRUE(QFile::exists(project + u"/ran.txt"_s)) << "it ran in the project folder";
    EXPECT_FALSE(first.runPanel()->isHidden());
    EXPECT_EQ(first.runStatusLabel()->text(), u"Exit status 3"_s);
    QString shown = first.runOutput()->toPlainText();
    CommandConfinement::takeNote(shown);
    EXPECT_EQ(shown, project + u"\n\nSTDERR:\ndone\n"_s);

    // A line that would run for a long time ends with its whole session.
    ASSERT_NO_FATAL_FAILURE(runConfirmed(sleeper));
    QStringList shells;
    ASSERT_TRUE(test::pumpUntil(
        [&] { return !(shells = pgrep({u"-f"_s, u"started-"_s + marker})).isEmpty(); }, kPatienceMs));
    // The line's shell leads its own session; a subshell of its start-up files may
    // briefly share its command line, but never another session.
    QFile stat(u"/proc/%1/stat"_s.arg(shells.first()));
    ASSERT_TRUE(stat.open(QIODevice::ReadOnly));
    const QByteArray fields = stat.readAll();
    const QString session = QString::fromLatin1(fields.mid(fields.lastIndexOf(')') + 2).split(' ').value(3));
    ASSERT_FALSE(session.isEmpty());
    ASSERT_TRUE(test::pumpUntil([&] { return pgrep({u"-s"_s, session}).size() >= 2; }, kPatienceMs))
        << "the shell and its sleep";
    ASSERT_FALSE(sleeper.stopButton()->isHidden());
    QTest::mouseClick(sleeper.stopButton(), Qt::LeftButton);
    ASSERT_TRUE(finished(sleeper));
    EXPECT_EQ(sleeper.runStatusLabel()->text(), u"Stopped"_s);
    // Killed processes vanish once reaped, a moment after their group's leader ended.
    EXPECT_TRUE(test::pumpUntil([&] { return pgrep({u"-s"_s, session}).isEmpty(); }, 5000))
        << "a process of the line outlived Stop: "
        << pgrep({u"-a"_s, u"-s"_s, session}).join(u"; "_s).toStdString();

    // Under a policy that denies, the line is refused with the policy's text and nothing runs.
    writePolicy(ExecSecurityLevel::deny);
    QFile::remove(project + u"/ran.txt"_s);
    ASSERT_NO_FATAL_FAILURE(runConfirmed(first));
    ASSERT_TRUE(finished(first));
    EXPECT_EQ(first.runStatusLabel()->text(), u"Not run"_s);
    EXPECT_TRUE(first.runOutput()->toPlainText().startsWith(u"Command not allowed by exec approvals: "_s))
        << first.runOutput()->toPlainText().toStdString();
    EXPECT_FALSE(QFile::exists(project + u"/ran.txt"_s));
    const QList<SystemRunHistoryEntry> history = vm().systemRunHistory();
    ASSERT_EQ(history.size(), 3);
    EXPECT_EQ(QList<bool>({history[0].allowed, history[1].allowed, history[2].allowed}),
              QList<bool>({true, true, false}));

    const QString folder = QCoreApplication::applicationDirPath() + u"/screenshots"_s;
    ASSERT_TRUE(QDir().mkpath(folder));
    EXPECT_TRUE(app->mainWindow().grab().toImage().save(folder + u"/code_block_run.png"_s));
}

TEST_F(ChatWindowDesktopTest, OnlyTheLatestQuestionIsAnsweredAndNeverWhileARunIsUnderWay) {
    const QString question =
        u"Which approach do you prefer?\n\nA. Refactor - cleaner code\nB. Patch - faster"_s;
    answerWith(question);
    // The second answer is held back until the test lets it go.
    answerWith(u"Which file first?\n\nA. main.cpp\nB. util.cpp"_s, 0);
    answerWith(u"Starting with main.cpp."_s);
    ContentView& content = launch();
    send(content, u"Clean up the code"_s);
    ASSERT_TRUE(idleWithShape({u"user"_s, u"assistant"_s}));
    MessageRow* firstQuestion = &lastRow(content);
    ASSERT_NE(firstQuestion->questionGrid(), nullptr);

    send(content, u"Let me think"_s);
    ASSERT_TRUE(test::pumpUntil([&] { return vm().isLoading(); }, kPatienceMs));
    type(content, u"my draft"_s);
    ASSERT_EQ(vm().userInput(), u"my draft"_s);
    settle();
    MessageListView& list = content.chatColumn().messageList();
    firstQuestion = qobject_cast<MessageRow*>(list.messageRowWidget(messages()[1].id));
    ASSERT_NE(firstQuestion, nullptr);
    ASSERT_NE(firstQuestion->questionGrid(), nullptr);
    EXPECT_FALSE(firstQuestion->questionGrid()->isEnabled());
    QTest::mouseClick(firstQuestion->questionGrid()->optionButtons()[0], Qt::LeftButton);
    settle();
    EXPECT_EQ(messages().size(), 3) << "nothing was sent into the running turn";
    EXPECT_EQ(vm().userInput(), u"my draft"_s);

    // Released only once the held answer has stalled, so the release meets it.
    ASSERT_TRUE(server.waitForStalls(1, kPatienceMs));
    server.releaseStalls();
    ASSERT_TRUE(idleWithShape({u"user"_s, u"assistant"_s, u"user"_s, u"assistant"_s}))
        << test::shapeOf(messages()).join(u", "_s).toStdString() << " loading " << vm().isLoading()
        << " error " << vm().errorMessage().value_or(QString()).toStdString();
    MessageRow& latest = lastRow(content);
    firstQuestion = qobject_cast<MessageRow*>(list.messageRowWidget(messages()[1].id));
    ASSERT_NE(firstQuestion, nullptr);
    EXPECT_EQ(firstQuestion->questionGrid(), nullptr) << "an earlier question no longer takes answers";
    ASSERT_NE(latest.questionGrid(), nullptr);
    EXPECT_TRUE(latest.questionGrid()->isEnabled());
    QTest::mouseClick(latest.questionGrid()->optionButtons()[0], Qt::LeftButton);
    ASSERT_TRUE(
        idleWithShape({u"user"_s, u"assistant"_s, u"user"_s, u"assistant"_s, u"user"_s, u"assistant"_s}));
    EXPECT_EQ(messages()[4].content, u"main.cpp"_s);
    EXPECT_EQ(vm().userInput(), u"my draft"_s) << "the composer keeps the draft";
}

// A window may be handed a palette of the other appearance (a desktop style
// does so); the chat still draws in its theme, so its headline reads.
TEST_F(ChatWindowDesktopTest, TheHeadlineStandsOutOfItsBackgroundInADarkAndALightTheme) {
    ContentView& content = launch();
    MainWindow& window = app->mainWindow();
    ThemeManager& theme = app->state().themeManager();
    // A fading splash lies over the chat and dims it; a loaded machine may still be fading it.
    auto* root = window.findChild<MainWindowContent*>();
    ASSERT_NE(root, nullptr);
    ASSERT_TRUE(test::pumpUntil([&] { return root->splash() == nullptr; }, kPatienceMs));
    const QString folder = QCoreApplication::applicationDirPath() + u"/screenshots"_s;
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const auto& [chosen, other, name] : {std::tuple{AppTheme::slate, ColorScheme::light, "dark"},
                                              std::tuple{AppTheme::snow, ColorScheme::dark, "light"}}) {
        theme.setTheme(chosen);
        window.setPalette(appearancePalette(other, QPalette()));
        settle();
        QLabel* headline = nullptr;
        for (QLabel* label : content.findChildren<QLabel*>()) {
            if (label->text() == EmptyStateViews::kQuestion && label->isVisible()) {
                headline = label;
            }
        }
        ASSERT_NE(headline, nullptr) << name;
        const QImage shot = window.grab().toImage();
        EXPECT_TRUE(shot.save(folder + u"/chat_%1.png"_s.arg(QString::fromLatin1(name))));
        const QRect area =
            QRect(headline->mapTo(&window, QPoint(0, 0)), headline->size()).intersected(shot.rect());
        ASSERT_FALSE(area.isEmpty()) << name;
        const auto [background, text] = test::backgroundAndText(shot, area);
        EXPECT_EQ(QColor(background).name(), theme.palette().bgDark().resolved(theme.appearance()).name())
            << name << ": the background is the theme's";
        EXPECT_GE(test::contrast(text, background), 3.0)
            << name << ": text " << QColor(text).name().toStdString() << " on "
            << QColor(background).name().toStdString();
    }
}

} // namespace
} // namespace tolva
