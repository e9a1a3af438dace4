#include "desktop_app.h"
#include "platform/global_hotkey_service.h"
#include "support/event_wait.h"
#include "support/fixtures.h"
#include "ui/shell/single_instance.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <gtest/gtest.h>

namespace tolva::test {
namespace {

// Runs a program to its end while the application goes on answering.
int runToEnd(QProcess& process, const QString& program, const QStringList& arguments) {
    process.start(program, arguments);
    pumpUntil([&] { return process.state() == QProcess::NotRunning; }, 60000);
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

class EntryPointsDesktop : public DesktopApp {};

TEST(LauncherFile, IsValidAndOffersNewChatAndSettings) {
    const QString file = fixturePath(QStringLiteral("../../resources/tolva.desktop"));
    QProcess validate;
    validate.start(QStringLiteral("desktop-file-validate"), {file});
    ASSERT_TRUE(validate.waitForFinished(test::hangBoundMs())) << "desktop-file-validate (see scripts/setup)";
    EXPECT_EQ(validate.exitCode(), 0) << validate.readAllStandardOutput().toStdString();
    EXPECT_TRUE(validate.readAllStandardOutput().isEmpty());

    QFile entry(file);
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QByteArray text = entry.readAll();
    EXPECT_TRUE(text.contains("MimeType=x-scheme-handler/tolva;"));
    EXPECT_TRUE(text.contains("[Desktop Action new-chat]\nName=New Chat\nExec=tolva --new-chat\n"));
    EXPECT_TRUE(text.contains("[Desktop Action settings]\nName=Settings\nExec=tolva --settings\n"));
}

TEST_F(EntryPointsDesktop, ALinkOpenedByTheDesktopReachesTheRunningCopyAndFillsANewConversation) {
    // Both copies find the instance socket here, away from every other test's.
    const QString runtime = harness.home.file(QStringLiteral("runtime"));
    ASSERT_TRUE(QDir().mkpath(runtime));
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    const bool hadRuntime = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    const auto restoreRuntime = qScopeGuard(
        [&] { hadRuntime ? qputenv("XDG_RUNTIME_DIR", savedRuntime) : qunsetenv("XDG_RUNTIME_DIR"); });

    // The launcher file as installed, pointing at the program of this build.
    QFile source(fixturePath(QStringLiteral("../../resources/tolva.desktop")));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QString program =
        QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../../../bin/tolva"));
    ASSERT_TRUE(QFileInfo(program).isExecutable()) << program.toStdString();
    QByteArray entry = source.readAll();
    entry.replace("Exec=tolva ", "Exec=" + QFile::encodeName(program) + ' ');
    harness.home.write(QStringLiteral(".local/share/applications/tolva.desktop"), entry);
    QProcess mime;
    ASSERT_EQ(
        runToEnd(mime, QStringLiteral("xdg-mime"), {"default", "tolva.desktop", "x-scheme-handler/tolva"}), 0)
        << mime.readAllStandardError().toStdString();
    QProcess query;
    ASSERT_EQ(runToEnd(query, QStringLiteral("xdg-mime"), {"query", "default", "x-scheme-handler/tolva"}), 0);
    ASSERT_EQ(query.readAllStandardOutput().trimmed(), "tolva.desktop");

    launch();
    SingleInstance instance;
    ASSERT_EQ(instance.claim({}), SingleInstance::Claim::primary);
    QObject::connect(&instance, &SingleInstance::argumentsReceived, app.get(),
                     &TolvaApp::handleForwardedArguments);
    const qsizetype conversations = vm().conversations().size();

    QProcess open;
    EXPECT_EQ(runToEnd(open, QStringLiteral("xdg-open"), {"tolva://ask?text=hello%20world"}), 0)
        << open.readAllStandardError().toStdString();
    EXPECT_TRUE(pumpUntil([&] { return vm().userInput() == u"hello world"; }, kPatienceMs))
        << "composer: " << vm().userInput().toStdString();
    // The chat at launch is empty: the link fills it rather than adding another.
    EXPECT_EQ(vm().conversations().size(), conversations);
    EXPECT_TRUE(messages().isEmpty());
    for (const RecordedRequest& request : server.requests()) {
        EXPECT_NE(request.path, kChatPath);
    }
}

TEST_F(EntryPointsDesktop, ADoubleControlSpaceTogglesTheQuickChatWhileAnotherWindowKeepsEveryKey) {
    launch();
    GlobalHotkeyService& hotkey = app->state().globalHotkey();
    ASSERT_TRUE(hotkey.isListening());

    QProcess xev;
    // Line-buffered, so what it printed is there when it is ended.
    xev.start(QStringLiteral("stdbuf"), {"-oL", "xev", "-event", "keyboard", "-name", "tolva-key-witness"});
    QProcess focus;
    ASSERT_EQ(runToEnd(focus, QStringLiteral("xdotool"),
                       {"search", "--sync", "--name", "tolva-key-witness", "windowactivate", "--sync"}),
              0);

    // Each press holds the modifiers around one Space; xdotool's own sleep sets
    // them apart, and a longer one than the window ends each row, so rows never pair up.
    const struct {
        const char* apart;
        QStringList modifiers;
        int presses;
        int toggles;
    } rows[] = {
        {"0.3", {"ctrl"}, 2, 1},
        {"0.5", {"ctrl"}, 2, 0},
        {"0.2", {"ctrl"}, 3, 1},
        {"0.2", {"ctrl", "shift"}, 2, 1},
        {"0.2", {"ctrl", "alt"}, 2, 0},
        {"0.2", {"ctrl", "super"}, 2, 0},
        {"0.2", {}, 2, 0},
    };
    // The pairing reads the X server's times of the presses: on a loaded machine
    // xdotool can be held up between two of them, and presses meant to pair then
    // lie too far apart. Holding up only ever widens the spacing, so a row that
    // toggled less than it should is made again before it counts as a failure.
    constexpr int kAttempts = 4;
    int heard = 0;
    for (const auto& row : rows) {
        QStringList script;
        for (int i = 0; i < row.presses; ++i) {
            if (i > 0) {
                script << "sleep" << row.apart;
            }
            for (const QString& modifier : row.modifiers) {
                script << "keydown" << modifier;
            }
            script << "key" << "space";
            for (const QString& modifier : row.modifiers) {
                script << "keyup" << modifier;
            }
        }
        script << "sleep" << "0.6";
        const std::string label = row.modifiers.join(u'+').toStdString() + " x" +
                                  std::to_string(row.presses) + " " + row.apart + " s apart";
        int toggled = 0;
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            const int before = quickChat.toggles;
            QProcess keys;
            ASSERT_EQ(runToEnd(keys, QStringLiteral("xdotool"), script), 0) << label;
            heard += row.presses;
            ASSERT_TRUE(pumpUntil([&] { return hotkey.spacePressesHeard() == heard; }, kPatienceMs))
                << label << ": heard " << hotkey.spacePressesHeard();
            toggled = quickChat.toggles - before;
            if (toggled >= row.toggles) {
                break;
            }
        }
        EXPECT_EQ(toggled, row.toggles) << label;
    }

    // The focused window got every press of Space: nothing was taken from it.
    xev.terminate();
    xev.waitForFinished();
    const QByteArray output = xev.readAllStandardOutput();
    EXPECT_EQ(output.count("keysym 0x20, space"), heard * 2) << "presses and releases";
}

} // namespace
} // namespace tolva::test
