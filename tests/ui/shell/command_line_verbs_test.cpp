/*
 * Takes command-line verbs from an argument list to the request they stand for, first by resolving
 * alone and then through whole launches. Resolving turns the arguments and standard input into a
 * longer-lived argument form plus a dialog text, or into an error; request() then reads that form
 * back as a notification name with its user information. The launch tests put a SingleInstance
 * between those two halves, with claims meeting in a run folder below the fixture's temporary one.
 * A test that needs a running copy claims that folder on its own thread first, because launch()
 * does its work on another thread.
 */
#include "support/event_wait.h"
#include "support/qt_printers.h"
#include "ui/shell/app_notification.h"
#include "ui/shell/command_line_verbs.h"
#include "ui/shell/single_instance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QUrl>
#include <gtest/gtest.h>
#include <memory>

namespace tolva {
namespace {

using Request = CommandLineVerbs::Request;
namespace Key = AppNotification::Key;

class CommandLineVerbsTest : public testing::Test {
protected:
    CommandLineVerbsTest() {
        // The folder has to come first, since opening a file for writing does not create missing
        // parents.
        QDir(root.path()).mkpath(QStringLiteral("project"));
        // Opening for writing is enough to create the file, which stays empty. It has to exist
        // because paths read from standard input are kept only when something is there.
        QFile(root.filePath(QStringLiteral("project/main.cpp"))).open(QIODevice::WriteOnly);
    }

    // Stands in for the process's surroundings: fixed bytes as standard input and the temporary
    // folder as the current one, so relative paths resolve below root whatever folder the tests
    // run in. The bytes are captured by value, which keeps the callback usable after this function
    // has returned.
    CommandLineVerbs::Launcher launcher(QByteArray input = {}) const {
        return {.readStandardInput = [input] { return input; }, .currentFolder = root.path()};
    }

    QString path(const QString& relative) const { return root.filePath(relative); }
    QString runFolder() const { return root.filePath(QStringLiteral("run")); }

    struct Printed {
        CommandLineVerbs::LaunchResult result;
        QString out;
        QString err;
    };

    // One launch as main() runs it, on a thread of its own: forwarding blocks on
    // the socket while a running copy needs this thread's event loop to answer.
    Printed launch(const QStringList& arguments, QByteArray input = {}) {
        Printed printed;
        // The closure holds references to locals of launch(), which is sound only because launch()
        // does not return before the thread has ended.
        std::unique_ptr<QThread> thread(QThread::create([&] {
            // Made inside the thread, so the instance is used and destroyed on the thread it
            // belongs to. Once the launch is over, any claim it made has ended with it.
            SingleInstance instance(runFolder());
            QTextStream out(&printed.out);
            QTextStream err(&printed.err);
            printed.result = CommandLineVerbs::launch(arguments, instance, launcher(input), out, err);
        }));
        thread->start();
        // wait(10) returns false on a timeout, so the loop alternates up to 10 ms of waiting with
        // a round of event handling. A plain wait() would keep a running copy on this thread from
        // answering, and the launch would block on it.
        while (!thread->wait(10)) {
            QCoreApplication::processEvents();
        }
        return printed;
    }

    // Removed with the fixture, so each test starts without a run folder and without an earlier
    // claim.
    QTemporaryDir root;
};

TEST_F(CommandLineVerbsTest, EachVerbResolvesToItsNotificationAndDialog) {
    const QString project = path(QStringLiteral("project"));
    const QString file = path(QStringLiteral("project/main.cpp"));
    struct Case {
        QStringList arguments;
        QByteArray input;
        std::optional<Request> request;
        QString dialog;
    };
    // In the file case the named path comes first and the piped lines follow, trimmed and made
    // absolute. "project/main.cpp " loses its trailing space, "\tproject" loses its tab, and
    // nothing-here is dropped because it does not exist, which leaves three paths. For --send-text
    // a given argument wins over standard input, and piped text keeps its final newline.
    const Case cases[] = {
        {{"--ask", "Why is it slow?"},
         {},
         Request{AppNotification::kShortcutAsk, {{Key::kPrompt, "Why is it slow?"}}},
         "Sent to Tolva: Why is it slow?"},
        // A new chat without a message carries no user information at all.
        {{"--new-chat"}, {}, Request{AppNotification::kNewChat, {}}, "New chat started"},
        {{"--new-chat", "--message", ""}, {}, Request{AppNotification::kNewChat, {}}, "New chat started"},
        {{"--new-chat", "--message", "Plan the release"},
         {},
         Request{AppNotification::kNewChat, {{Key::kPrompt, "Plan the release"}}},
         "New chat: Plan the release"},
        {{"--agent-task", "Fix the build"},
         {},
         Request{AppNotification::kAgentTask, {{Key::kPrompt, "Fix the build"}}},
         "Agent task started: Fix the build"},
        // The folder is made absolute here, against the launcher's own folder.
        {{"--agent-task", "Fix the build", "--working-directory", "project"},
         {},
         Request{AppNotification::kAgentTask,
                 {{Key::kPrompt, "Fix the build"}, {Key::kWorkingDirectory, project}}},
         "Agent task started: Fix the build"},
        {{"--send-text", "a selection"},
         "ignored",
         Request{AppNotification::kServiceAsk, {{Key::kText, "a selection"}}},
         ""},
        {{"--send-text"},
         "from a pipe\n",
         Request{AppNotification::kServiceAsk, {{Key::kText, "from a pipe\n"}}},
         ""},
        // Named paths are taken unchecked; lines of standard input only when something is there.
        {{"--ask-about-files", "missing.txt"},
         "project/main.cpp \n\tproject\nnothing-here\n",
         Request{AppNotification::kServiceFile,
                 {{Key::kPaths, QStringList{path("missing.txt"), file, project}}}},
         ""},
        {{"--settings"}, {}, Request{AppNotification::kOpenSettings, {}}, ""},
    };
    for (const Case& c : cases) {
        const auto resolution = CommandLineVerbs::resolve(c.arguments, launcher(c.input));
        // Fatal, because the lines below dereference the optional. The joined arguments name the
        // failing case, as all cases share these checks.
        ASSERT_TRUE(resolution) << c.arguments.join(u' ').toStdString();
        EXPECT_EQ(resolution->error, std::nullopt) << c.arguments.join(u' ').toStdString();
        EXPECT_EQ(resolution->dialog, c.dialog);
        // Reads the resolved arguments, not the ones typed, so this checks the form a running copy
        // would receive: piped text and absolute paths must already be part of it.
        EXPECT_EQ(CommandLineVerbs::request(resolution->arguments), c.request)
            << c.arguments.join(u' ').toStdString();
    }
}

TEST_F(CommandLineVerbsTest, NothingToSendOrAMalformedVerbIsAnError) {
    struct Case {
        QStringList arguments;
        QByteArray input;
        QString error;
    };
    // An empty text argument still counts as given, so "not read" is not used as a fallback. Of
    // the piped paths, nothing-here does not exist and the second line is blank once trimmed, so
    // no path is left. The last input is one byte over the message limit and is refused while
    // resolving, before any launch.
    const Case cases[] = {
        {{"--send-text"}, {}, "No text selected."},
        {{"--send-text", ""}, "not read", "No text selected."},
        {{"--ask-about-files"}, {}, "No file paths found."},
        {{"--ask-about-files"}, "nothing-here\n  \n", "No file paths found."},
        {{"--ask"}, {}, "Usage: tolva --ask TEXT"},
        {{"--new-chat", "--prompt", "x"}, {}, "Usage: tolva --new-chat [--message TEXT]"},
        {{"--agent-task", "x", "--folder", "y"},
         {},
         "Usage: tolva --agent-task TEXT [--working-directory DIR]"},
        {{"--send-text"},
         QByteArray(SingleInstance::kMaxMessageBytes + 1, 'a'),
         "Too much to hand to Tolva at once."},
    };
    for (const Case& c : cases) {
        // A malformed verb still yields a resolution, one that carries an error; an empty optional
        // is kept for arguments without a verb.
        const auto resolution = CommandLineVerbs::resolve(c.arguments, launcher(c.input));
        ASSERT_TRUE(resolution) << c.arguments.join(u' ').toStdString();
        EXPECT_EQ(resolution->error, c.error) << c.arguments.join(u' ').toStdString();
    }
    // No verb: the arguments are the application's (URLs among them).
    EXPECT_EQ(CommandLineVerbs::resolve({"tolva://ask?text=x"}, launcher()), std::nullopt);
    // An empty list is an ordinary start, not a verb with something missing.
    EXPECT_EQ(CommandLineVerbs::resolve({}, launcher()), std::nullopt);
    // Only the resolved form is read on the receiving side.
    EXPECT_EQ(CommandLineVerbs::request({"--send-text"}), std::nullopt);
    EXPECT_EQ(CommandLineVerbs::request({"--ask-about-files"}), std::nullopt);
    // An option that is not one of the verbs gives no request, even with a value after it.
    EXPECT_EQ(CommandLineVerbs::request({"--approve", "id"}), std::nullopt);
}

TEST_F(CommandLineVerbsTest, WithoutARunningCopyTheLauncherKeepsTheVerbForItself) {
    struct Case {
        QStringList arguments;
        QByteArray input;
        CommandLineVerbs::LaunchResult result;
        QString out;
        QString err;
    };
    // The result reads as keep running, exit code, arguments. With nobody to hand over to, a good
    // verb gives true, 0 and its resolved form, so the piped text has become an argument:
    // --send-text turns into --send-text piped. An error gives false, 1 and no arguments, with its
    // message on the error stream. Dialog text goes to the output stream with a newline, and a
    // verb without a dialog prints nothing.
    const Case cases[] = {
        {{"--ask", "hi"}, {}, {true, 0, {"--ask", "hi"}}, "Sent to Tolva: hi\n", ""},
        {{"--new-chat"}, {}, {true, 0, {"--new-chat"}}, "New chat started\n", ""},
        {{"--send-text"}, "piped", {true, 0, {"--send-text", "piped"}}, "", ""},
        {{"--send-text"}, {}, {false, 1, {}}, "", "No text selected.\n"},
        {{"--ask-about-files"}, {}, {false, 1, {}}, "", "No file paths found.\n"},
    };
    for (const Case& c : cases) {
        const Printed printed = launch(c.arguments, c.input);
        EXPECT_EQ(printed.result.keepRunning, c.result.keepRunning) << c.arguments.join(u' ').toStdString();
        EXPECT_EQ(printed.result.exitCode, c.result.exitCode);
        EXPECT_EQ(printed.result.arguments, c.result.arguments);
        EXPECT_EQ(printed.out, c.out);
        EXPECT_EQ(printed.err, c.err);
        // Each launch that claimed became the running copy; the next one starts afresh.
        QDir(runFolder()).removeRecursively();
    }
}

TEST_F(CommandLineVerbsTest, WithARunningCopyTheLauncherHandsTheResolvedVerbOverAndEnds) {
    // Lives on the test's thread for the whole test and answers only while launch() or a spy's
    // wait handles events here.
    SingleInstance running(runFolder());
    QSignalSpy received(&running, &SingleInstance::argumentsReceived);
    // Fatal, because without this claim the first launch would become the running copy itself and
    // nothing would be handed over.
    ASSERT_EQ(running.claim({}), SingleInstance::Claim::primary);

    struct Case {
        QStringList arguments;
        QByteArray input;
        std::optional<Request> request;
        QString out;
    };
    const Case cases[] = {
        {{"--ask", "hi"},
         {},
         Request{AppNotification::kShortcutAsk, {{Key::kPrompt, "hi"}}},
         "Sent to Tolva: hi\n"},
        {{"--new-chat"}, {}, Request{AppNotification::kNewChat, {}}, "New chat started\n"},
        {{"--agent-task", "go", "--working-directory", "project"},
         {},
         Request{AppNotification::kAgentTask,
                 {{Key::kPrompt, "go"}, {Key::kWorkingDirectory, path("project")}}},
         "Agent task started: go\n"},
        {{"--send-text"}, "piped", Request{AppNotification::kServiceAsk, {{Key::kText, "piped"}}}, ""},
        {{"--ask-about-files"},
         "project/main.cpp\n",
         Request{AppNotification::kServiceFile, {{Key::kPaths, QStringList{path("project/main.cpp")}}}},
         ""},
        {{"--settings"}, {}, Request{AppNotification::kOpenSettings, {}}, ""},
    };
    for (const Case& c : cases) {
        // Drops the previous case's emission, so that a count of 1 and at(0) below refer to this
        // launch.
        received.clear();
        const Printed printed = launch(c.arguments, c.input);
        // The same verbs that keep a lone launcher running end it here, with exit code 0 and the
        // same printed dialog.
        EXPECT_FALSE(printed.result.keepRunning) << c.arguments.join(u' ').toStdString();
        EXPECT_EQ(printed.result.exitCode, 0);
        EXPECT_EQ(printed.out, c.out);
        // The signal may already have arrived while launch() was handling events. wait() returns
        // true only for a further emission, so the count has to be looked at first.
        ASSERT_TRUE(received.count() == 1 || received.wait(test::hangBoundMs()))
            << c.arguments.join(u' ').toStdString();
        // First emission, first argument: the argument list as the running copy received it.
        EXPECT_EQ(CommandLineVerbs::request(received.at(0).at(0).toStringList()), c.request);
    }

    // An error ends the launch before anything reaches the running copy.
    received.clear();
    const Printed failed = launch({"--send-text"});
    EXPECT_EQ(failed.result.exitCode, 1);
    EXPECT_EQ(failed.err, QStringLiteral("No text selected.\n"));
    // Gives a message sent by mistake the chance to be delivered before the count is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(received.count(), 0);
}

TEST_F(CommandLineVerbsTest, AConversationFileIsHandedOnAsItsAbsolutePath) {
    const QString file = path(QStringLiteral("project/Chat one.tolva"));
    const QString folder = path(QStringLiteral("project"));
    struct Case {
        QString argument;
        std::optional<QString> path;
    };
    // None of the .tolva files is ever created, so a match rests on the name alone. The extension
    // is compared without regard to case, "./sub/.." is folded away although sub does not exist,
    // and %20 in a file URL becomes a space. In .tolva/memory the extension belongs to a folder,
    // so it does not count.
    const Case cases[] = {
        {QStringLiteral("Chat one.tolva"), file},
        {QStringLiteral("./sub/../Chat one.tolva"), file},
        {file, file},
        {QStringLiteral("CHAT.TOLVA"), path(QStringLiteral("project/CHAT.TOLVA"))},
        {QUrl::fromLocalFile(file).toString(), file},
        {QStringLiteral("file:///tmp/a%20b.tolva"), QStringLiteral("/tmp/a b.tolva")},
        // Another machine's file, another kind of file, or no file at all.
        {QStringLiteral("file://server/share/x.tolva"), std::nullopt},
        {QStringLiteral("notes.json"), std::nullopt},
        {QStringLiteral("tolva://open?conversation=x.tolva"), std::nullopt},
        {QStringLiteral(".tolva/memory"), std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CommandLineVerbs::conversationFile(c.argument, folder), c.path) << c.argument.toStdString();
    }
    // The receiving side takes absolute paths only: its folder is not the launch's.
    EXPECT_EQ(CommandLineVerbs::conversationFile(QStringLiteral("Chat one.tolva")), std::nullopt);

    SingleInstance running(runFolder());
    QSignalSpy received(&running, &SingleInstance::argumentsReceived);
    ASSERT_EQ(running.claim({}), SingleInstance::Claim::primary);
    // Relative to the launcher's current folder, which is root and not the project folder used
    // above, hence the leading project/.
    const Printed printed = launch({QStringLiteral("project/Chat one.tolva")});
    EXPECT_FALSE(printed.result.keepRunning);
    ASSERT_TRUE(received.count() == 1 || received.wait(2000));
    // The launch forwards the path in absolute form, which is why the receiving side can read it
    // without knowing the launcher's folder.
    EXPECT_EQ(CommandLineVerbs::conversationFileRequests(received.at(0).at(0).toStringList()),
              (QList<Request>{Request{AppNotification::kOpenConversationFile, {{Key::kPath, file}}}}));
}

} // namespace
} // namespace tolva
