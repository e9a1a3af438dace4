/*
 * Runs the Focus command line verbs through the same launch step that main() uses, and checks what
 * is printed, stored or forwarded. Setting a Focus ends the launch without a window: it is saved
 * directly when no copy is running, and otherwise handed as plain arguments to the running copy.
 * Starting a session keeps the program running with the arguments rewritten into a fixed form.
 * Input that cannot be understood ends with an error text and a nonzero exit code.
 */
#include "platform/focus_configuration_store.h"
#include "ui/shell/command_line_verbs.h"
#include "ui/shell/single_instance.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>

namespace tolva {
namespace {

struct Saved {
    FocusConfiguration configuration;
    FocusMode mode;
};

// Each test gets its own temporary root, and every SingleInstance in a test uses the same "run"
// path below it; that shared path is how a launch finds a copy that is already running.
class FocusVerbsTest : public testing::Test {
protected:
    // All that a launch leaves behind: its result, both output streams and each configuration
    // passed to the save callback, in order.
    struct Printed {
        CommandLineVerbs::LaunchResult result;
        QString out;
        QString err;
        QList<Saved> saved;
    };

    // One launch as main() runs it, on a thread of its own (forwarding blocks
    // while the running copy answers on this thread).
    Printed launch(const QStringList& arguments) {
        Printed printed;
        CommandLineVerbs::Launcher launcher{
            .readStandardInput = [] { return QByteArray(); },
            .currentFolder = root.path(),
            .saveFocusConfiguration = [&printed](const FocusConfiguration& c,
                                                 FocusMode m) { printed.saved.append({c, m}); }};
        // The lambda captures by reference, which holds because the loop below does not let this
        // function go on until the thread has finished.
        std::unique_ptr<QThread> thread(QThread::create([&] {
            // Made inside the thread so that it belongs to the thread that uses it, as it would in
            // a separate process.
            SingleInstance instance(root.filePath(QStringLiteral("run")));
            QTextStream out(&printed.out);
            QTextStream err(&printed.err);
            printed.result = CommandLineVerbs::launch(arguments, instance, launcher, out, err);
        }));
        thread->start();
        // Waits in steps of 10 ms and handles events in between. A plain wait() would leave a
        // running copy on this thread unable to answer, and the forwarding launch would be stuck
        // waiting for it.
        while (!thread->wait(10)) {
            QCoreApplication::processEvents();
        }
        return printed;
    }

    QTemporaryDir root;
};

TEST_F(FocusVerbsTest, SetFocusStoresWithoutARunningCopyAndOpensNoWindow) {
    FocusConfiguration quiet = FocusConfiguration::standard();
    // The flag --no-notifications is expected to empty the list of allowed notifications and leave
    // the rest at the standard values.
    quiet.allowedNotifications.clear();
    FocusConfiguration custom = FocusConfiguration::standard();
    custom.agentModeId = QStringLiteral("plan");
    custom.enableSounds = false;
    custom.autoStartAgent = true;
    struct Case {
        QStringList arguments;
        FocusMode mode;
        FocusConfiguration configuration;
    };
    // Each case starts from the standard configuration and changes just what its flags name, so
    // the plain "reading" case must equal the standard one.
    const Case cases[] = {
        {{"--set-focus", "reading"}, FocusMode::reading, FocusConfiguration::standard()},
        {{"--set-focus", "reading", "--no-notifications"}, FocusMode::reading, quiet},
        {{"--set-focus", "gaming", "--agent-mode", "plan", "--no-sounds", "--auto-start-agent"},
         FocusMode::gaming,
         custom},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        const Printed printed = launch(c.arguments);
        EXPECT_FALSE(printed.result.keepRunning);
        EXPECT_EQ(printed.result.exitCode, 0);
        EXPECT_TRUE(printed.out.isEmpty());
        // Exactly one save, made through the callback, since no other copy holds the run path
        // here.
        ASSERT_EQ(printed.saved.size(), 1);
        EXPECT_EQ(printed.saved[0].mode, c.mode);
        EXPECT_EQ(printed.saved[0].configuration, c.configuration);
    }

    // Twice for one Focus: the second configuration is the one kept.
    ManualClock clock;
    UserDefaults defaults(root.filePath(QStringLiteral("defaults.json")), clock);
    FocusConfigurationStore store(defaults, clock);
    // Goes through the parser and a real store. The second set of arguments must replace the first
    // as a whole, so loading the reading mode gives the configuration without notifications.
    for (const QStringList& arguments : {QStringList{"--set-focus", "reading"},
                                         QStringList{"--set-focus", "reading", "--no-notifications"}}) {
        const auto setting = CommandLineVerbs::focusSetting(arguments);
        ASSERT_TRUE(setting);
        store.save(setting->configuration, setting->mode);
    }
    EXPECT_EQ(store.load(FocusMode::reading), quiet);
}

TEST_F(FocusVerbsTest, WithARunningCopySetFocusIsForwardedForItToStore) {
    SingleInstance running(root.filePath(QStringLiteral("run")));
    QSignalSpy received(&running, &SingleInstance::argumentsReceived);
    // The running copy has to claim the path before the launch, or the launched one would become
    // the primary and save the setting itself.
    ASSERT_EQ(running.claim({}), SingleInstance::Claim::primary);
    const Printed printed = launch({"--set-focus", "work", "--no-sounds"});
    EXPECT_FALSE(printed.result.keepRunning);
    // The forwarding copy must not save as well; storing is left to the copy that receives the
    // arguments.
    EXPECT_TRUE(printed.saved.isEmpty());
    ASSERT_EQ(received.size(), 1);
    // First emission, first argument: the forwarded list, which must arrive unchanged and in the
    // same order.
    const QStringList forwarded = received[0][0].toStringList();
    EXPECT_EQ(forwarded, (QStringList{"--set-focus", "work", "--no-sounds"}));
    // Parses the received list again, to show that the arguments alone are enough for the receiver
    // to rebuild the setting.
    const auto setting = CommandLineVerbs::focusSetting(forwarded);
    ASSERT_TRUE(setting);
    EXPECT_FALSE(setting->configuration.enableSounds);
}

TEST_F(FocusVerbsTest, StartFocusSessionPrintsItsDialogAndUnknownModesAreRefused) {
    struct Case {
        QStringList arguments;
        // The arguments after launch() has put them into a fixed form: the mode is filled in when
        // it was left out, and stands before the task.
        QStringList resolved;
        QString out;
        std::optional<CommandLineVerbs::FocusSession> session;
    };
    // With no mode given, "work" is used. Given "--task Ship it --focus gaming", the pair for the
    // mode moves to the front of the task. The mode "none" is a valid choice and not the same as
    // leaving the option out.
    const Case cases[] = {
        {{"--start-focus-session"},
         {"--start-focus-session", "--focus", "work"},
         "Started Work focus session\n",
         CommandLineVerbs::FocusSession{FocusMode::work, std::nullopt}},
        {{"--start-focus-session", "--task", "Ship it", "--focus", "gaming"},
         {"--start-focus-session", "--focus", "gaming", "--task", "Ship it"},
         "Started Gaming focus session\n",
         CommandLineVerbs::FocusSession{FocusMode::gaming, QStringLiteral("Ship it")}},
        {{"--start-focus-session", "--focus", "none"},
         {"--start-focus-session", "--focus", "none"},
         "Started None focus session\n",
         CommandLineVerbs::FocusSession{FocusMode::none, std::nullopt}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        const Printed printed = launch(c.arguments);
        EXPECT_TRUE(printed.result.keepRunning);
        EXPECT_EQ(printed.result.arguments, c.resolved);
        EXPECT_EQ(printed.out, c.out);
        // Reads the session from the rewritten arguments, not from those typed, so the two steps
        // are checked together.
        const auto session = CommandLineVerbs::focusSession(printed.result.arguments);
        ASSERT_TRUE(session);
        EXPECT_EQ(session->mode, c.session->mode);
        EXPECT_EQ(session->task, c.session->task);
    }
    // Mode names are matched by exact case, so "Work" is refused although the program prints the
    // mode that way. "fullStack" is refused as an agent mode because it is not one of the words in
    // the usage line. An option without its value, such as a bare --task, brings up the usage
    // text.
    const struct {
        QStringList arguments;
        QString err;
    } refused[] = {
        {{"--start-focus-session", "--focus", "Work"}, "Unknown Focus mode: Work\n"},
        {{"--set-focus", "focus"}, "Unknown Focus mode: focus\n"},
        {{"--set-focus", "work", "--agent-mode", "fullStack"}, "Unknown agent mode: fullStack\n"},
        {{"--set-focus"},
         "Usage: tolva --set-focus MODE [--agent-mode chat|plan|build|debate|spec] "
         "[--no-notifications] [--no-sounds] [--auto-start-agent]\n"},
        {{"--start-focus-session", "--task"},
         "Usage: tolva --start-focus-session [--focus MODE] [--task TEXT]\n"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        const Printed printed = launch(c.arguments);
        EXPECT_FALSE(printed.result.keepRunning);
        EXPECT_NE(printed.result.exitCode, 0);
        EXPECT_EQ(printed.err, c.err);
        // A refused command must not store anything, even when its mode was valid and just the
        // agent mode was wrong.
        EXPECT_TRUE(printed.saved.isEmpty());
    }
}

} // namespace
} // namespace tolva
