// A new user's first hour on the virtual desktop, with a local model on a
// loopback address and nothing else configured: the wizard walked by clicks at
// the default and at the smallest window size, a command the default posture
// asks about, a stream that keeps breaking and a rate limit, the connection
// check of a local-only setup, and the theme switched back and forth.
#include "core/conversations_file.h"
#include "core/exec_approvals.h"
#include "desktop_app.h"
#include "engine/run/stream_failure.h"
#include "pixel_sampling.h"
#include "providers/connection_monitor.h"
#include "providers/default_base_url_override.h"
#include "support/event_wait.h"
#include "support/label_fit.h"
#include "ui/chat/connection_status_dot.h"
#include "ui/chat/error_banner.h"
#include "ui/chat/message_list_rows.h"
#include "ui/chat/message_row_style.h"
#include "ui/chat/premium_streaming_row.h"
#include "ui/chat/running_tools_bar.h"
#include "ui/chat/stream_error_banner.h"
#include "ui/chat/tool_result_row.h"
#include "ui/kit/color.h"
#include "ui/onboarding/model_step.h"
#include "ui/onboarding/onboarding_style.h"
#include "ui/onboarding/onboarding_view.h"
#include "ui/onboarding/provider_step.h"
#include "ui/panels/git_panel.h"
#include "ui/panels/inline_terminal_view.h"
#include "ui/panels/project_navigator.h"
#include "ui/shell/command_approval_dialog.h"
#include "ui/shell/right_panel_strip.h"
#include "ui/shell/sidebar_layout_view.h"

#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QToolButton>

namespace tolva {
namespace {

using namespace Qt::StringLiterals;
using test::SseScript;

QString screenshots() {
    const QString folder = QCoreApplication::applicationDirPath() + u"/screenshots"_s;
    QDir().mkpath(folder);
    return folder;
}

// The visible text of `root`'s labels, for what a part of the window says.
QStringList shownTexts(const QWidget& root) {
    QStringList texts;
    for (const QLabel* label : root.findChildren<QLabel*>()) {
        if (label->isVisibleTo(&root) && !label->text().isEmpty()) {
            texts.append(label->text());
        }
    }
    return texts;
}

class FirstHourDesktopTest : public test::DesktopApp {
protected:
    FirstHourDesktopTest() { startsWithTheWizard = true; }

    void SetUp() override {
        DesktopApp::SetUp();
        // The local server as it runs on a user's machine: its native model
        // list, its OpenAI-compatible model list, and chat on the same address.
        server.setHandler([](const test::RecordedRequest& request) {
            if (request.path == u"/v1/models") {
                return request.method == u"HEAD"
                           ? test::ScriptedResponse::text(200, QByteArray(), "application/json")
                           : test::ScriptedResponse::json(
                                 200, R"({"object":"list","data":[{"id":"local-coder:7b"}]})");
            }
            return localModels(request);
        });
    }
    void TearDown() override {
        if (CommandApprovalDialog* open = dialog()) {
            open->dismiss();
        }
        if (app) {
            vm().cancelCurrentRun();
            test::pumpUntil([&] { return !vm().isLoading(); }, kPatienceMs);
        }
        // Before the default address it may still read goes.
        app.reset();
    }

    MainWindow& window() const { return app->mainWindow(); }
    OnboardingView* wizard() const { return window().findChild<OnboardingView*>(); }

    // Shows the window at `size` and waits out the splash until the wizard is on screen.
    OnboardingView& launchWizard(QSize size) {
        app->start({});
        window().resize(size);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window()));
        harness.clock.advance(StartupSequence::kSplashTimeout);
        if (!test::pumpUntil([&] { return wizard() && wizard()->isVisible() && window().size() == size; },
                             kPatienceMs)) {
            ADD_FAILURE() << "no wizard at " << size.width() << "x" << size.height() << ", the window is "
                          << window().width() << "x" << window().height();
            std::abort();
        }
        watchTheConnection();
        return *wizard();
    }

    // A click as the user makes it: the pointer moved over the middle of
    // `target` on the X server and pressed there, so whatever covers it takes
    // the click instead.
    void clickOnScreen(QWidget& target) {
        if (auto* area = wizard() ? wizard()->stepArea() : nullptr;
            area && area->widget()->isAncestorOf(&target)) {
            area->ensureWidgetVisible(&target);
        }
        settle();
        const QPoint at = target.mapToGlobal(target.rect().center());
        QWidget* under = QApplication::widgetAt(at);
        EXPECT_TRUE(under == &target || target.isAncestorOf(under))
            << "the middle of " << target.metaObject()->className() << " is covered by "
            << (under ? under->metaObject()->className() : "nothing");
        // xdotool's --sync waits for the pointer to leave where it stands, so a
        // move onto the point it is already on would wait out xdotool's 15 s
        // limit: the click is then made where it stands.
        QStringList arguments;
        if (QCursor::pos() != at) {
            arguments = {u"mousemove"_s, u"--sync"_s, QString::number(at.x()), QString::number(at.y())};
        }
        arguments << u"click"_s << u"1"_s;
        ASSERT_EQ(QProcess::execute(u"xdotool"_s, arguments), 0);
    }

    // The step on screen once its slide has ended.
    QWidget& settledStep() {
        EXPECT_TRUE(test::pumpUntil([&] { return wizard() && !wizard()->transition(); }, kPatienceMs));
        settle();
        return *wizard()->stepView();
    }

    // Every step, its picture kept and every label whole, left by a click on
    // Next; the local server is chosen and checked on the provider step and its
    // model on the model step, the rest keep what they offer.
    void walkTheWizard() {
        const QSize size = window().size();
        for (const OnboardingStep step : kOnboardingSteps) {
            SCOPED_TRACE(rawValue(step));
            QWidget& shown = settledStep();
            ASSERT_EQ(wizard()->state().currentStep, step);
            if (step == OnboardingStep::welcome) {
                auto* consent = shown.findChild<QCheckBox*>(u"PrivacyConsent"_s);
                ASSERT_NE(consent, nullptr);
                clickOnScreen(*consent);
                ASSERT_TRUE(test::pumpUntil([&] { return consent->isChecked(); }, kPatienceMs));
            } else if (step == OnboardingStep::provider) {
                auto& provider = static_cast<ProviderStep&>(shown);
                clickOnScreen(*provider.card(AIProvider::ollama));
                ASSERT_TRUE(test::pumpUntil(
                    [&] {
                        return provider.checkConnectionButton() &&
                               provider.checkConnectionButton()->isVisible();
                    },
                    kPatienceMs));
                settle();
                clickOnScreen(*provider.checkConnectionButton());
                ASSERT_TRUE(test::pumpUntil(
                    [&] { return provider.localServerText().endsWith(ProviderStep::kLocalRunningText); },
                    kPatienceMs))
                    << provider.localServerText().toStdString();
            } else if (step == OnboardingStep::model) {
                auto& model = static_cast<ModelStep&>(shown);
                CardButton* local = nullptr;
                for (CardButton* card : model.cards()) {
                    local = card->objectName() == kModel ? card : local;
                }
                ASSERT_NE(local, nullptr) << "the local model is not offered";
                clickOnScreen(*local);
                ASSERT_TRUE(test::pumpUntil([&] { return model.markedModelId() == kModel; }, kPatienceMs));
            }
            settle();
            const QString name =
                u"/first_hour_%1x%2_step%3.png"_s.arg(size.width()).arg(size.height()).arg(rawValue(step));
            EXPECT_TRUE(window().grab().toImage().save(screenshots() + name));
            const QStringList clipped = test::clippedLabels(window());
            EXPECT_TRUE(clipped.isEmpty()) << clipped.join(u"\n"_s).toStdString();

            const QPointer<QWidget> before = wizard()->stepView();
            clickOnScreen(*wizard()->nextButton());
            if (next(step)) {
                ASSERT_TRUE(
                    test::pumpUntil([&] { return wizard()->stepView() != before.data(); }, kPatienceMs))
                    << "Next took no click";
            }
        }
        ContentView* content = nullptr;
        ASSERT_TRUE(test::pumpUntil(
            [&] { return (content = window().findChild<ContentView*>()) && content->isVisible(); },
            kPatienceMs))
            << "Get started did not lead to the chat";
        EXPECT_TRUE(harness.defaults.boolean(AppSettings::kHasCompletedOnboardingKey).value_or(false));
        EXPECT_TRUE(test::pumpUntil([&] { return vm().selectedModel().id == kModel; }, kPatienceMs));
        vm().setWorkingDirectory(project);
    }
    ContentView& chat() const { return *window().findChild<ContentView*>(); }

    // What the top bar's connection word ever said, and the monitor's verdicts,
    // from the first window on.
    void watchTheConnection() {
        ConnectionMonitor& monitor = vm().connectionMonitor();
        QObject::connect(&monitor, &ConnectionMonitor::statusChanged, &window(), [this, &monitor] {
            if (monitor.status().kind == ConnectionMonitor::Status::Kind::degraded) {
                said_.append(u"Degraded: "_s + monitor.status().reason);
            }
            if (const auto* dot = window().findChild<ConnectionStatusDot*>()) {
                said_.append(dot->statusLabel());
            }
        });
    }
    // Runs the connection check as its timer does, against the provider in
    // use, and looks at all the connection word has said in the session.
    void expectNeverDegraded() {
        ConnectionMonitor& monitor = vm().connectionMonitor();
        EXPECT_EQ(monitor.probeURL(), std::optional(server.url(u"/v1/models"_s)));
        const auto probes = [&] {
            qsizetype count = 0;
            for (const test::RecordedRequest& request : server.requests()) {
                count += request.path == u"/v1/models"_s && request.method == u"HEAD"_s ? 1 : 0;
            }
            return count;
        };
        const qsizetype before = probes();
        QSignalSpy finished(&monitor, &ConnectionMonitor::healthCheckFinished);
        monitor.checkAPIHealth();
        EXPECT_TRUE(test::pumpUntil([&] { return !finished.isEmpty(); }, kPatienceMs));
        EXPECT_EQ(probes(), before + 1) << "the check did not ask the local server";
        EXPECT_EQ(monitor.status().kind, ConnectionMonitor::Status::Kind::connected)
            << monitor.status().reason.toStdString();
        settle();
        said_.append(window().findChild<ConnectionStatusDot*>()->statusLabel());
        for (const QString& text : said_) {
            EXPECT_FALSE(text.contains(u"Degraded"_s)) << text.toStdString();
        }
    }

    static CommandApprovalDialog* dialog() {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* found = qobject_cast<CommandApprovalDialog*>(widget); found && found->isVisible()) {
                return found;
            }
        }
        return nullptr;
    }
    static QPushButton* answerButton(const CommandApprovalDialog& shown, const QString& text) {
        for (QPushButton* button : shown.findChildren<QPushButton*>()) {
            if (button->text() == text) {
                return button;
            }
        }
        return nullptr;
    }

    // The model runs `command` in the project through run_command, then ends.
    void askFor(const QString& command) {
        const QString arguments =
            QString::fromUtf8(QJsonDocument(QJsonObject{{u"command"_s, command}, {u"cwd"_s, project}})
                                  .toJson(QJsonDocument::Compact));
        server.enqueue(
            "POST", kChatPath,
            SseScript::toolCall(u"call_%1"_s.arg(++calls_), u"run_command"_s, arguments).response());
        server.enqueue("POST", kChatPath, SseScript::answer(u"Done."_s).response());
        send(chat(), u"Please run %1"_s.arg(command));
    }
    void answerTheDialog(const QString& text) {
        ASSERT_TRUE(test::pumpUntil([&] { return dialog() != nullptr; }, kPatienceMs))
            << "the command was not put to the user";
        QPushButton* button = answerButton(*dialog(), text);
        ASSERT_NE(button, nullptr) << text.toStdString();
        clickOnScreen(*button);
        ASSERT_TRUE(test::pumpUntil([&] { return !vm().isLoading(); }, kPatienceMs));
    }

    // The row of the conversation's last tool message and the running-tools
    // bar, as they are drawn: a call that did not succeed is in the failure
    // colour in both, one that did is in none of it.
    void expectDrawnAs(bool failed, const QString& shot) {
        settle();
        const Message* tool = nullptr;
        const QList<Message> all = messages();
        for (const Message& message : all) {
            tool = message.role == Message::Role::tool ? &message : tool;
        }
        ASSERT_NE(tool, nullptr);
        QWidget* built = chat().chatColumn().messageList().messageRowWidget(tool->id);
        ASSERT_NE(built, nullptr);
        auto* row = qobject_cast<ToolResultRow*>(built);
        row = row ? row : built->findChild<ToolResultRow*>();
        ASSERT_NE(row, nullptr);
        const QImage picture =
            window().grab(QRect(row->mapTo(&window(), QPoint(0, 0)), row->size())).toImage();
        EXPECT_TRUE(picture.save(screenshots() + shot));
        const QColor red = SystemColor::red();
        const QColor green = Color::accentGreen().resolved(app->state().themeManager().appearance());
        EXPECT_EQ(test::pixelsOfHue(picture, red) > 4, failed) << shot.toStdString();
        EXPECT_EQ(test::pixelsOfHue(picture, green) > 4, !failed) << shot.toStdString();

        RunningToolsBar& bar = chat().chatColumn().runningToolsBar();
        ASSERT_TRUE(bar.isVisible());
        for (const QString& text : shownTexts(bar)) {
            EXPECT_EQ(failed && text.contains(u"Completed"_s), false) << text.toStdString();
        }
        const QImage strip = window().grab(QRect(bar.mapTo(&window(), QPoint(0, 0)), bar.size())).toImage();
        EXPECT_EQ(test::pixelsOfHue(strip, red) > 4, failed) << "the bar of " << shot.toStdString();
    }

    QStringList said_;
    int calls_ = 0;
    ScopedDefaultBaseURL localServer_{AIProvider::ollama, server.url(u"/v1"_s).toString()};
};

// The default size: the wizard, then the default posture asks about a command
// its list does not hold, and each of the three answers does what it says.
// Then the theme, light to dark and back.
TEST_F(FirstHourDesktopTest, AtTheDefaultSizeTheWizardFitsAndEachAnswerToAMissHolds) {
    launchWizard(QSize(1100, 700));
    ASSERT_NO_FATAL_FAILURE(walkTheWizard());
    EXPECT_EQ(ExecApprovalsStorage::load(), configuration(ExecSecurityPreset::balanced))
        << "the marked posture is not the one in force";
    const QString made = project + u"/x"_s;

    askFor(u"mkdir x"_s);
    ASSERT_TRUE(test::pumpUntil([&] { return dialog() != nullptr; }, kPatienceMs))
        << "a miss was not put to the user";
    EXPECT_FALSE(QFileInfo::exists(made)) << "it ran before the answer";
    QStringList offered;
    for (const QPushButton* button : dialog()->findChildren<QPushButton*>()) {
        offered.append(button->text());
    }
    // Where the command would run confined, a way out of the confinement may
    // stand beside the three.
    offered.removeIf([](const QString& text) { return text.contains(u"unconfined"_s, Qt::CaseInsensitive); });
    EXPECT_EQ(offered,
              (QStringList{CommandApprovalDialog::kRunOnceText, CommandApprovalDialog::kAlwaysAllowText,
                           CommandApprovalDialog::kDenyText}));
    EXPECT_TRUE(dialog()->grab().toImage().save(screenshots() + u"/first_hour_approval.png"_s));
    ASSERT_NO_FATAL_FAILURE(answerTheDialog(CommandApprovalDialog::kDenyText));
    EXPECT_FALSE(QFileInfo::exists(made));
    ASSERT_NO_FATAL_FAILURE(expectDrawnAs(true, u"/first_hour_denied_row.png"_s));

    askFor(u"mkdir x"_s);
    ASSERT_NO_FATAL_FAILURE(answerTheDialog(CommandApprovalDialog::kRunOnceText));
    EXPECT_TRUE(QFileInfo(made).isDir());
    ASSERT_NO_FATAL_FAILURE(expectDrawnAs(false, u"/first_hour_ran_row.png"_s));
    ASSERT_TRUE(QDir(made).removeRecursively());

    // Once was once: asked again, and this time for good.
    askFor(u"mkdir x"_s);
    ASSERT_NO_FATAL_FAILURE(answerTheDialog(CommandApprovalDialog::kAlwaysAllowText));
    EXPECT_TRUE(QFileInfo(made).isDir());
    const ExecApprovalsConfig allowed = ExecApprovalsStorage::load();
    ASSERT_FALSE(allowed.allowlist.isEmpty());
    EXPECT_EQ(allowed.allowlist.last().source, ExecAllowlistEntry::kSourceAlwaysAllow);
    EXPECT_TRUE(allowed.allowlist.last().pattern.endsWith(u"/mkdir"_s))
        << allowed.allowlist.last().pattern.toStdString();
    ASSERT_TRUE(QDir(made).removeRecursively());
    // A dialog now would hold the run until answered, and it would not end.
    askFor(u"mkdir x"_s);
    ASSERT_TRUE(test::pumpUntil([&] { return !vm().isLoading(); }, kPatienceMs))
        << "asked again after Always Allow";
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_TRUE(QFileInfo(made).isDir());

    // The strict posture, as Settings would set it, refuses without asking.
    ASSERT_TRUE(ExecApprovalsStorage::save(configuration(ExecSecurityPreset::strict)));
    askFor(u"mkdir y"_s);
    ASSERT_TRUE(test::pumpUntil([&] { return !vm().isLoading(); }, kPatienceMs));
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_FALSE(QFileInfo::exists(project + u"/y"_s));
    ASSERT_NO_FATAL_FAILURE(expectDrawnAs(true, u"/first_hour_refused_row.png"_s));

    // Light to dark and back: every panel and the toolbar in the colours of
    // the theme in force, their words and symbols still standing out.
    ThemeManager& theme = app->state().themeManager();
    auto* strip = window().findChild<RightPanelSidebar*>();
    ASSERT_NE(strip, nullptr);
    int round = 0;
    for (const AppTheme shown : {AppTheme::light, AppTheme::dark, AppTheme::light}) {
        SCOPED_TRACE(rawValue(shown).toStdString());
        ++round;
        theme.setTheme(shown);
        settle();
        const QPalette appearance = theme.appearance();
        const QRgb bgDark = theme.palette().bgDark().resolved(appearance).rgb();
        // How far apart two colours are, channel by channel.
        const auto distance = [](QRgb a, QRgb b) {
            return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
                   std::abs(qBlue(a) - qBlue(b));
        };
        // The part as drawn once its background is `background`, or within
        // `tolerance` of it: a panel that has just been switched to fades in
        // over what was there.
        const auto look = [&](QWidget& part, const char* name, QRgb background, int tolerance = 0) {
            QImage picture;
            test::pumpUntil(
                [&] {
                    picture =
                        window().grab(QRect(part.mapTo(&window(), QPoint(0, 0)), part.size())).toImage();
                    return distance(test::backgroundAndText(picture, picture.rect()).first, background) <=
                           tolerance;
                },
                kPatienceMs);
            EXPECT_TRUE(picture.save(screenshots() + u"/first_hour_theme%1_%2_%3.png"_s.arg(round).arg(
                                                         rawValue(shown), QLatin1String(name))));
            return picture;
        };
        const auto openPanel = [&](PanelTab tab) {
            if (!strip->button(tab)->isActive()) {
                clickOnScreen(*strip->button(tab));
            }
            EXPECT_TRUE(test::pumpUntil([&] { return strip->button(tab)->isActive(); }, kPatienceMs));
            settle();
        };

        // The panel's navigator, and the window's own navigator pane where it shows.
        openPanel(PanelTab::files);
        QList<ProjectNavigatorView*> navigators;
        ASSERT_TRUE(test::pumpUntil(
            [&] {
                navigators = window().findChildren<ProjectNavigatorView*>();
                navigators.removeIf([](const ProjectNavigatorView* found) { return !found->isVisible(); });
                return !navigators.isEmpty();
            },
            kPatienceMs));
        for (ProjectNavigatorView* navigator : navigators) {
            QLabel* readme = nullptr;
            ASSERT_TRUE(test::pumpUntil(
                [&] {
                    settle();
                    for (QLabel* label : navigator->findChildren<QLabel*>()) {
                        readme = label->isVisible() && label->text() == u"README.md"_s ? label : readme;
                    }
                    return readme != nullptr;
                },
                kPatienceMs))
                << "the navigator lists no file";
            const QImage files =
                look(*navigator, navigator == navigators.first() ? "navigator" : "navigator_pane", bgDark);
            EXPECT_EQ(test::backgroundAndText(files, files.rect()).first, bgDark | 0xFF000000)
                << navigator->parentWidget()->metaObject()->className();
            const auto [nameBackground, nameInk] =
                test::backgroundAndText(files, QRect(readme->mapTo(navigator, QPoint(0, 0)), readme->size()));
            EXPECT_GE(test::contrast(nameInk, nameBackground), 3.0)
                << "the file names fade into the background";
        }

        openPanel(PanelTab::git);
        auto* git = window().findChild<GitPanelView*>();
        ASSERT_TRUE(git && git->isVisible());
        const QImage history = look(*git, "git", bgDark);
        const auto [gitBackground, gitInk] = test::backgroundAndText(history, history.rect());
        EXPECT_EQ(gitBackground, bgDark | 0xFF000000);
        EXPECT_GE(test::contrast(gitInk, gitBackground), 3.0);

        openPanel(PanelTab::terminal);
        auto* terminal = window().findChild<InlineTerminalView*>();
        ASSERT_TRUE(terminal && terminal->isVisible());
        const QImage console = look(*terminal, "terminal", TerminalColors::background().rgb());
        const auto [terminalBackground, terminalInk] = test::backgroundAndText(console, console.rect());
        // The terminal keeps its own dark colours under every theme.
        EXPECT_EQ(terminalBackground, TerminalColors::background().rgb() | 0xFF000000);
        EXPECT_GE(test::contrast(terminalInk, terminalBackground), 3.0);

        auto* toolbar = window().findChild<ToolbarView*>();
        ASSERT_TRUE(toolbar && toolbar->isVisible());
        // Drawn by the desktop's style from the window colour, with its own shading.
        const QRgb windowColour = appearance.color(QPalette::Window).rgb();
        const QImage bar = look(*toolbar, "toolbar", windowColour, 24);
        EXPECT_LE(distance(test::backgroundAndText(bar, bar.rect()).first, windowColour), 24)
            << "the toolbar is not in the theme's window colour";
        for (QAction* action : {toolbar->newChatAction(), toolbar->settingsAction()}) {
            QWidget* button = toolbar->widgetForAction(action);
            ASSERT_NE(button, nullptr);
            const auto [iconBackground, iconInk] =
                test::backgroundAndText(bar, QRect(button->mapTo(toolbar, QPoint(0, 0)), button->size()));
            EXPECT_GE(test::contrast(iconInk, iconBackground), 3.0)
                << action->text().toStdString() << " vanished";
        }
    }
    expectNeverDegraded();
}

// The smallest size: the wizard, then a stream cut on every try, a rate limit
// and a good answer, each leaving one answer and at most one banner.
TEST_F(FirstHourDesktopTest, AtTheSmallestSizeTheWizardFitsAndABrokenStreamLeavesOneAnswerAndOneBanner) {
    launchWizard(MainWindow::kMinimumSize);
    ASSERT_NO_FATAL_FAILURE(walkTheWizard());
    ContentView& content = chat();
    ChatColumnView& column = content.chatColumn();
    MessageListView& list = column.messageList();
    const auto banners = [&] {
        QStringList shown;
        settle();
        if (auto* error = qobject_cast<StreamErrorView*>(list.rowWidget(MessageListRows::kStreamError));
            error && error->isVisible()) {
            shown.append(error->title());
        }
        if (column.errorBanner().isVisible()) {
            shown.append(u"error banner"_s);
        }
        return shown;
    };
    // Waits out each announced retry, checking that the transcript says so.
    const auto throughTheRetries = [&](int retries, const QString& cause) {
        for (int attempt = 1; attempt <= retries; ++attempt) {
            const QString note = u"Retrying (%1 of 3) after %2"_s.arg(attempt).arg(cause);
            StreamingStatusLine* shown = nullptr;
            ASSERT_TRUE(test::pumpUntil(
                [&] {
                    settle();
                    for (StreamingStatusLine* line : window().findChildren<StreamingStatusLine*>()) {
                        shown = line->isVisible() && line->text().startsWith(note) ? line : shown;
                    }
                    return shown != nullptr;
                },
                kPatienceMs))
                << "no note of retry " << attempt << ": "
                << vm().retryNote().value_or(QString()).toStdString();
            if (attempt == 1) {
                EXPECT_TRUE(window().grab().toImage().save(screenshots() + u"/first_hour_retrying.png"_s));
            }
            const qsizetype sent = server.requests().size();
            // Moved only once a connection check the clock started has had its
            // answer: a time jump past its time-out would fail a check that the
            // server answers at once.
            ASSERT_TRUE(test::pumpUntil(
                [&] {
                    return vm().connectionMonitor().status().kind !=
                           ConnectionMonitor::Status::Kind::checking;
                },
                kPatienceMs));
            harness.clock.advance(StreamFailure::retryDelay(attempt));
            ASSERT_TRUE(test::pumpUntil([&] { return server.requests().size() > sent; }, kPatienceMs));
        }
    };
    const auto chatRequests = [&] {
        QList<test::RecordedRequest> chats;
        for (const test::RecordedRequest& request : server.requests()) {
            if (request.path == kChatPath) {
                chats.append(request);
            }
        }
        return chats;
    };

    // Cut after its first words, on the first try and on each of the three retries.
    for (int i = 0; i < 4; ++i) {
        server.enqueue("POST", kChatPath,
                       SseScript()
                           .text(u"Half an "_s)
                           .text(u"answer"_s)
                           .response()
                           .withFraming(test::BodyFraming::contentLength)
                           .disconnectAfter(1));
    }
    send(content, u"Explain the project"_s);
    ASSERT_NO_FATAL_FAILURE(throughTheRetries(3, QString()));
    ASSERT_TRUE(idleWithShape({u"user"_s, u"assistant"_s}));
    EXPECT_EQ(messages()[1].content, u"Half an \n\n(Partial response: stream interrupted.)"_s);
    EXPECT_EQ(banners(), QStringList{u"Stream interrupted"_s});
    vm().flushPendingConversationSave();
    vm().waitForConversationWrites();
    const Decoded<QList<Conversation>> stored =
        decodeConversationsJson(test::readFile(harness.conversationsPath));
    ASSERT_TRUE(stored.has_value());
    const auto kept = std::find_if(stored->begin(), stored->end(), [&](const Conversation& c) {
        return c.id == vm().currentConversation()->id;
    });
    ASSERT_NE(kept, stored->end());
    EXPECT_EQ(test::shapeOf(kept->messages), (QStringList{u"user"_s, u"assistant"_s}));

    // A rate limit on every try: one banner, titled for it.
    for (int i = 0; i < 4; ++i) {
        server.enqueue("POST", kChatPath,
                       test::ScriptedResponse::json(429, R"({"error":{"message":"Too many requests"}})"));
    }
    send(content, u"Go on"_s);
    ASSERT_NO_FATAL_FAILURE(throughTheRetries(3, u"HTTP 429"_s));
    ASSERT_TRUE(test::pumpUntil([&] { return !vm().isLoading(); }, kPatienceMs));
    EXPECT_EQ(banners(), QStringList{u"Rate limit reached"_s});
    EXPECT_TRUE(window().grab().toImage().save(screenshots() + u"/first_hour_rate_limit.png"_s));
    // The model was sent the cut answer once, never its repeated attempts.
    const QJsonArray history =
        QJsonDocument::fromJson(chatRequests().last().body).object().value(u"messages"_s).toArray();
    qsizetype answers = 0;
    for (const QJsonValue& message : history) {
        answers += message[u"role"_s].toString() == u"assistant"_s ? 1 : 0;
    }
    EXPECT_EQ(answers, 1);

    answerWith(u"All good now."_s);
    send(content, u"Once more"_s);
    ASSERT_TRUE(test::pumpUntil(
        [&] { return !vm().isLoading() && messages().last().content == u"All good now."_s; }, kPatienceMs));
    // The one banner left says why the local model of 32K is offered the core tools only.
    EXPECT_EQ(banners(), QStringList{u"error banner"_s}) << "an old banner stays under the answer";
    EXPECT_TRUE(vm().errorMessage().value_or(QString()).endsWith(
        u"so this run offers only the core file, search and shell tools."_s));
    EXPECT_TRUE(window().grab().toImage().save(screenshots() + u"/first_hour_answered.png"_s));
    expectNeverDegraded();
}

} // namespace
} // namespace tolva
