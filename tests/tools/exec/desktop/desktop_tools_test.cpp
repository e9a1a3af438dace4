// The desktop, diagnostics and documentation tools called by name through the
// application's own wiring (AppState's routing table behind the view model's
// dispatcher), on the private desktop of tests/support/with-desktop: real
// xclip, wmctrl, xprop and gio against a virtual X server with openbox, and a
// notification server on a private bus that records what reaches it.

#include "core/exec_approvals.h"
#include "engine/chat_view_model_harness.h"
#include "mcp/server/mcp_tool_dispatcher.h"
#include "os/paths.h"
#include "support/event_wait.h"
#include "support/fake_program.h"
#include "support/files.h"
#include "support/loopback_http_server.h"
#include "support/qt_printers.h"
#include "tools/exec/desktop_tools.h"
#include "tools/tool_definitions.h"
#include "ui/shell/app_state.h"

#include <QCoroTask>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <xcb/xcb.h>

namespace tolva {
namespace {

// Headless runs post no notifications; these cases stand on a desktop session.
class DesktopSessionEnvironment final : public testing::Environment {
public:
    void SetUp() override { qunsetenv("TOLVA_HEADLESS"); }
};
[[maybe_unused]] testing::Environment* const kDesktopSession =
    testing::AddGlobalTestEnvironment(new DesktopSessionEnvironment);

constexpr int kPatienceMs = 20000;

class DesktopTools : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("TOLVA_NOTIFICATIONS_LOG"))
            << "run under tests/support/with-desktop";
        harness.prepareRegistry();
        for (const QJsonValue& definition : ToolDefinitions::allTools()) {
            offered.addBuiltIn(definition.toObject(), *ToolDefinitions::toolName(definition.toObject()));
        }
        // The desktop programs start once the exec policy lets them; here it lets all.
        ASSERT_TRUE(ExecApprovalsStorage::save({.security = ExecSecurityLevel::allow}));
        state = std::make_unique<AppState>(harness.dependencies());
        state->viewModel().setWorkingDirectory(harness.home.path());
    }

    QString call(const QString& tool, const QJsonObject& arguments = {}) {
        const QString json = QString::fromUtf8(QJsonDocument(arguments).toJson(QJsonDocument::Compact));
        return QCoro::waitFor(
            state->viewModel().executeToolCall(tool, json, offered, CancellationToken(), std::nullopt));
    }

    // A desktop program's standard output. The event loop runs meanwhile, so the
    // program can ask this process for what it owns (the clipboard).
    static QString run(const QString& program, const QStringList& arguments, const QByteArray& input = {}) {
        QProcess process;
        process.start(program, arguments);
        EXPECT_TRUE(process.waitForStarted(test::hangBoundMs()))
            << program.toStdString() << " (see scripts/setup)";
        process.write(input);
        process.closeWriteChannel();
        EXPECT_TRUE(QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, kPatienceMs))
            << program.toStdString();
        return QString::fromUtf8(process.readAllStandardOutput());
    }

    static std::unique_ptr<QWidget> showWindow(const QString& title, const QRect& geometry,
                                               std::optional<QColor> fill = std::nullopt) {
        auto window = std::make_unique<QWidget>();
        window->setWindowTitle(title);
        if (fill) {
            QPalette palette = window->palette();
            palette.setColor(QPalette::Window, *fill);
            window->setPalette(palette);
            window->setAutoFillBackground(true);
        }
        window->setGeometry(geometry);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return window;
    }

    static QList<QJsonObject> notifications() {
        return test::readJsonLines(qEnvironmentVariable("TOLVA_NOTIFICATIONS_LOG"));
    }

    test::ViewModelHarness harness;
    std::unique_ptr<AppState> state;
    OfferedTools offered;
};

TEST_F(DesktopTools, TheClipboardCarriesTextBothWaysAndHoldsNoTextForAnImage) {
    EXPECT_EQ(call(QStringLiteral("clipboard_write"), {{"text", "😀"}}),
              QStringLiteral("Copied 1 characters to clipboard."));
    EXPECT_EQ(run(QStringLiteral("xclip"), {"-o", "-selection", "clipboard", "-t", "UTF8_STRING"}),
              QStringLiteral("😀"));
    EXPECT_EQ(call(QStringLiteral("clipboard_write"), {{"text", "naïve café"}}),
              QStringLiteral("Copied 10 characters to clipboard."));

    run(QStringLiteral("xclip"), {"-i", "-selection", "clipboard"}, "from another program\n");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return call(QStringLiteral("clipboard_read")) == u"from another program\n"; }, kPatienceMs))
        << call(QStringLiteral("clipboard_read")).toStdString();

    QImage red(4, 4, QImage::Format_RGB32);
    red.fill(Qt::red);
    const QString png = harness.home.file(QStringLiteral("red.png"));
    ASSERT_TRUE(red.save(png));
    run(QStringLiteral("xclip"), {"-i", "-selection", "clipboard", "-t", "image/png", png});
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return call(QStringLiteral("clipboard_read")) ==
                   u"(clipboard is empty or contains non-text data)";
        },
        kPatienceMs));
    EXPECT_EQ(call(QStringLiteral("clipboard_write"), {}), QStringLiteral("Error: missing text"));
}

// The local MCP server's clients reach the same clipboard as other programs.
TEST_F(DesktopTools, TheLocalServersClipboardToolsCarryTextBothWays) {
    const auto serve = [](const QString& tool, const QJsonObject& arguments) {
        return QCoro::waitFor(MCPToolDispatcher::dispatch(tool, arguments, std::nullopt));
    };
    EXPECT_EQ(serve(QStringLiteral("clipboard_write"), {{"text", "naïve 😀"}}),
              QStringLiteral("OK: copied 7 characters to clipboard"));
    EXPECT_EQ(run(QStringLiteral("xclip"), {"-o", "-selection", "clipboard", "-t", "UTF8_STRING"}),
              QStringLiteral("naïve 😀"));

    run(QStringLiteral("xclip"), {"-i", "-selection", "clipboard"}, "for the server's client\n");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return serve(QStringLiteral("clipboard_read"), {}) == u"for the server's client\n"; },
        kPatienceMs))
        << serve(QStringLiteral("clipboard_read"), {}).toStdString();
    EXPECT_EQ(serve(QStringLiteral("clipboard_write"), {}), QStringLiteral("Error: missing text"));
}

TEST_F(DesktopTools, TheWindowListNamesTheWindowsOnScreenFrontToBack) {
    const auto alpha = showWindow(QStringLiteral("Tolva test alpha"), {100, 100, 300, 200});
    const auto beta = showWindow(QStringLiteral("Tolva test beta"), {500, 300, 300, 200});
    const QString owner = run(QStringLiteral("xprop"), {"-id", QString::number(alpha->winId()), "WM_CLASS"})
                              .section(u'"', 3, 3);
    ASSERT_FALSE(owner.isEmpty());

    // Raised by the window manager, the window comes first.
    for (const QWidget* front : {alpha.get(), beta.get(), alpha.get()}) {
        run(QStringLiteral("wmctrl"), {"-a", front->windowTitle()});
        const QString expected = owner + QStringLiteral(": ") + front->windowTitle();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return call(QStringLiteral("window_list")).section(u'\n', 1, 1) == expected; },
            kPatienceMs))
            << call(QStringLiteral("window_list")).toStdString();
    }

    // The same windows as wmctrl lists, no more and no fewer.
    QStringList listed = call(QStringLiteral("window_list")).split(u'\n');
    ASSERT_EQ(listed.takeFirst(), QStringLiteral("Windows:"));
    QStringList titles;
    for (const QString& line : std::as_const(listed)) {
        const QString title = line.section(QStringLiteral(": "), 1);
        titles.append(title == u"(no title)" ? QString() : title);
    }
    // wmctrl -l: window id, desktop, host, then the title.
    static const QRegularExpression row(QStringLiteral(R"(^\S+\s+-?\d+\s+\S+ ?(.*)$)"));
    QStringList managed;
    for (const QString& line : run(QStringLiteral("wmctrl"), {"-l"}).split(u'\n', Qt::SkipEmptyParts)) {
        managed.append(row.match(line).captured(1));
    }
    titles.sort();
    managed.sort();
    EXPECT_EQ(titles, managed);
}

// A window made straight on the X server, with the WM_CLASS and window type
// given and no title; it goes with its connection.
class RawWindow {
public:
    RawWindow(const QByteArray& instance, const QByteArray& windowClass, const QByteArray& type)
        : connection_(xcb_connect(nullptr, nullptr)) {
        EXPECT_EQ(xcb_connection_has_error(connection_), 0);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        const xcb_window_t window = xcb_generate_id(connection_);
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, screen->root, 60, 60, 200, 100, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        const QByteArray wmClass = instance + '\0' + windowClass + '\0';
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                            uint32_t(wmClass.size()), wmClass.constData());
        const xcb_atom_t typeAtom = atom(type);
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_WINDOW_TYPE"),
                            XCB_ATOM_ATOM, 32, 1, &typeAtom);
        xcb_map_window(connection_, window);
        xcb_flush(connection_);
    }
    ~RawWindow() { xcb_disconnect(connection_); }
    RawWindow(const RawWindow&) = delete;
    RawWindow& operator=(const RawWindow&) = delete;

private:
    xcb_atom_t atom(const QByteArray& name) const {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, uint16_t(name.size()), name.constData()), nullptr);
        const xcb_atom_t value = reply ? reply->atom : XCB_ATOM_NONE;
        std::free(reply);
        return value;
    }

    xcb_connection_t* connection_;
};

TEST_F(DesktopTools, AWindowWithoutATitleIsNamedSoAndDocksAreLeftOut) {
    const RawWindow untitled("untitled", "TolvaUntitled", "_NET_WM_WINDOW_TYPE_NORMAL");
    const RawWindow dock("dock", "TolvaDock", "_NET_WM_WINDOW_TYPE_DOCK");
    // Both are the window manager's clients: only the tool leaves the dock out.
    EXPECT_TRUE(QTest::qWaitFor(
        [] { return run(QStringLiteral("wmctrl"), {"-lx"}).count(QStringLiteral(".Tolva")) == 2; },
        kPatienceMs))
        << run(QStringLiteral("wmctrl"), {"-lx"}).toStdString();
    const QString listed = call(QStringLiteral("window_list"));
    EXPECT_TRUE(listed.split(u'\n').contains(u"TolvaUntitled: (no title)")) << listed.toStdString();
    EXPECT_FALSE(listed.contains(u"TolvaDock")) << listed.toStdString();
}

TEST_F(DesktopTools, TheScreenSnapshotIsAPngOfTheWholeScreenWithWhatIsOnIt) {
    const auto red = showWindow(QStringLiteral("Tolva red"), {300, 200, 240, 160}, QColor(Qt::red));
    const QPoint middle = red->mapToGlobal(red->rect().center());

    QImage captured;
    QString answer;
    const QRegularExpression saved(
        QStringLiteral("^Screenshot saved to: (.*/tolva-screenshot-[0-9A-F]{8}\\.png)$"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            answer = call(QStringLiteral("screen_snapshot"));
            const QRegularExpressionMatch match = saved.match(answer);
            captured = match.hasMatch() ? QImage(match.captured(1)) : QImage();
            return !captured.isNull() && captured.pixel(middle) == qRgb(255, 0, 0);
        },
        kPatienceMs))
        << answer.toStdString();
    EXPECT_TRUE(answer.contains(Paths::privateTemporary().value_or(QStringLiteral("<none>")) + u'/'))
        << answer.toStdString();
    EXPECT_EQ(captured.size(), QGuiApplication::primaryScreen()->size() *
                                   QGuiApplication::primaryScreen()->devicePixelRatio());
    EXPECT_EQ(captured.size(), QSize(1280, 800));
    // Kept beside the build's other screenshots, for a look when a case fails.
    captured.save(QStringLiteral("screen_snapshot.png"));
}

TEST_F(DesktopTools, WithoutAnX11DisplayCaptureAndWindowListSaySo) {
    qputenv("WAYLAND_DISPLAY", "wayland-0");
    EXPECT_EQ(call(QStringLiteral("screen_snapshot")),
              QStringLiteral("Error: could not capture screen (X11 only)."));
    EXPECT_EQ(call(QStringLiteral("window_list")), QStringLiteral("Error: could not get window list"));
    qunsetenv("WAYLAND_DISPLAY");
    EXPECT_TRUE(call(QStringLiteral("window_list")).startsWith(u"Windows:") ||
                call(QStringLiteral("window_list")) == u"No windows found.");
}

TEST_F(DesktopTools, NotificationsReachTheServerUnlessTheSettingsKeepThemBack) {
    harness.defaults.set(SystemNotifyExecutor::kAllowKey, false);
    EXPECT_EQ(call(QStringLiteral("system_notify"), {{"title", "Hidden"}, {"body", "never shown"}}),
              QStringLiteral("Notification sent."));

    harness.defaults.set(SystemNotifyExecutor::kAllowKey, true);
    harness.defaults.set(SystemNotifyExecutor::kSoundKey, false);
    EXPECT_EQ(call(QStringLiteral("system_notify"),
                   {{"title", "Build"}, {"subtitle", "Tolva"}, {"body", "<b>done</b> & <img src=\"/etc\">"}}),
              QStringLiteral("Notification sent."));
    harness.defaults.set(SystemNotifyExecutor::kSoundKey, QStringLiteral("not a Boolean"));
    EXPECT_EQ(call(QStringLiteral("system_notify"),
                   {{"title", "Plain"}, {"body", "no subtitle"}, {"subtitle", ""}}),
              QStringLiteral("Notification sent."));

    // Posted in order over one connection, so the second's arrival shows the first never went.
    ASSERT_TRUE(QTest::qWaitFor([] { return notifications().size() >= 2; }, kPatienceMs));
    const QList<QJsonObject> posted = notifications();
    ASSERT_EQ(posted.size(), 2);
    EXPECT_EQ(posted.at(0).value(u"app_name").toString(), QStringLiteral("Tolva"));
    EXPECT_EQ(posted.at(0).value(u"summary").toString(), QStringLiteral("Build"));
    // The server reads markup, so the body's tags arrive as text.
    EXPECT_EQ(posted.at(0).value(u"body").toString(),
              QStringLiteral("Tolva\n&lt;b&gt;done&lt;/b&gt; &amp; &lt;img src=&quot;/etc&quot;&gt;"));
    EXPECT_EQ(posted.at(0).value(u"hints").toObject(), (QJsonObject{{"suppress-sound", true}}));
    EXPECT_EQ(posted.at(1).value(u"body").toString(), QStringLiteral("no subtitle"));
    EXPECT_EQ(posted.at(1).value(u"hints").toObject(), QJsonObject());

    EXPECT_EQ(call(QStringLiteral("system_notify"), {{"title", "Only a title"}}),
              QStringLiteral("Error: missing title or body"));
}

TEST_F(DesktopTools, OpenAppLaunchesTheDesktopEntryItNamesAndNothingOutsideTheApplicationFolders) {
    const QString marker = harness.home.file(QStringLiteral("launched"));
    const QString script =
        harness.home.write(QStringLiteral("bin/launch-test-app"),
                           "#!/bin/sh\necho launched >> '" + QFile::encodeName(marker) + "'\n");
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    harness.home.write(
        QStringLiteral(".local/share/applications/tolva-test-app.desktop"),
        "[Desktop Entry]\nType=Application\nName=Tolva Test App\nExec=" + QFile::encodeName(script) + "\n");
    const auto launches = [&] {
        QFile file(marker);
        return file.open(QIODevice::ReadOnly) ? file.readAll().count("launched") : 0;
    };

    EXPECT_EQ(call(QStringLiteral("open_app"), {{"name", "tolva-test-app"}}),
              QStringLiteral("Opened: tolva-test-app"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return launches() == 1; }, kPatienceMs));
    // By its Name, under the key the catalogue declares.
    EXPECT_EQ(call(QStringLiteral("open_app"), {{"name_or_bundle_id", "Tolva Test App"}}),
              QStringLiteral("Opened: Tolva Test App"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return launches() == 2; }, kPatienceMs));

    for (const QString& name :
         {QStringLiteral("../applications/tolva-test-app"), script, QStringLiteral("no-such-app")}) {
        EXPECT_EQ(call(QStringLiteral("open_app"), {{"name", name}}),
                  QStringLiteral("Could not open '%1'. Make sure it's installed.").arg(name));
    }
    QTest::qWait(300);
    EXPECT_EQ(launches(), 2);
    EXPECT_EQ(call(QStringLiteral("open_app"), {}), QStringLiteral("Error: missing name"));
}

TEST_F(DesktopTools, AddressesGoToTheDefaultHandlerAndOthersAreRefused) {
    const test::FakeProgram opener(QStringLiteral("xdg-open"), QStringLiteral("exit 0"));
    EXPECT_EQ(call(QStringLiteral("open_url"), {{"url", "https://example.com/?q=a%20b"}}),
              QStringLiteral("Opened URL: https://example.com/?q=a%20b"));
    EXPECT_EQ(call(QStringLiteral("open_app"), {{"name", "settings:notifications"}}),
              QStringLiteral("Opened: settings:notifications"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return opener.invocations().size() == 2; }, kPatienceMs));
    EXPECT_EQ(opener.invocations().at(0).arguments,
              QStringList{QStringLiteral("https://example.com/?q=a%20b")});
    EXPECT_EQ(opener.invocations().at(1).arguments, QStringList{QStringLiteral("settings:notifications")});

    for (const char* url : {"not a url", "relative/page.html", "-h", "http://exa mple.com"}) {
        EXPECT_EQ(call(QStringLiteral("open_url"), {{"url", url}}), QStringLiteral("Error: invalid URL"))
            << url;
    }
    EXPECT_EQ(call(QStringLiteral("open_url"), {{"url", 1}}), QStringLiteral("Error: invalid URL"));
    QTest::qWait(300);
    EXPECT_EQ(opener.invocations().size(), 2);
}

TEST_F(DesktopTools, GuidanceToolsCaptureNothingAndNameTheirLimits) {
    struct Row {
        QJsonObject arguments;
        const char* seconds;
    };
    for (const Row& row : {Row{{}, "5"}, Row{{{"duration_seconds", 0}}, "1"},
                           Row{{{"duration_seconds", 600}}, "60"}, Row{{{"duration_seconds", "9"}}, "5"}}) {
        EXPECT_TRUE(call(QStringLiteral("screen_record"), row.arguments)
                        .contains(QStringLiteral(" -t %1 ").arg(QString::fromLatin1(row.seconds))));
    }
    EXPECT_TRUE(call(QStringLiteral("window_snapshot"), {{"app_name", "Editor"}}).contains(u"specific app"));
    EXPECT_TRUE(call(QStringLiteral("window_snapshot")).contains(u"window_list"));
}

TEST_F(DesktopTools, DiagnosticsAreTheViewModelsAndTheDocumentationSearchAsksTheSiteOfTheSettings) {
    ChatViewModel& viewModel = state->viewModel();
    EXPECT_EQ(call(QStringLiteral("lsp_diagnostics")),
              QStringLiteral("No diagnostics found. Language server status: ") +
                  viewModel.lspStatusMessage());
    viewModel.setLspServer(QStringLiteral("sourcekit-lsp"), QString());
    viewModel.setLspDiagnostics({{QStringLiteral("ContentView.swift"),
                                  {LSPDiagnostic{QUuid::createUuid(), QStringLiteral("ContentView.swift"), 12,
                                                 5, LSPDiagnostic::DiagnosticSeverity::error,
                                                 QStringLiteral("x"), QStringLiteral("sourcekitd")}}}});
    EXPECT_EQ(call(QStringLiteral("lsp_diagnostics")),
              QStringLiteral("sourcekit-lsp Diagnostics:\n\nContentView.swift:\n  :12:5 error: x\n\n"
                             "Summary: 1 error, 0 warnings"));
    test::LoopbackHttpServer site;
    site.setDefaultResponse(test::ScriptedResponse::json(200, R"({"results": []})"));
    harness.defaults.set(AppleDocSearchService::kRootKey, site.url().toString());
    EXPECT_TRUE(
        call(QStringLiteral("apple_docs_search"), {{"query", "SwiftUI"}})
            .startsWith(
                u"Apple Developer Documentation Results for \"SwiftUI\":\n\n1. [Framework] SwiftUI\n"));
    ASSERT_EQ(site.requests().size(), 1);
    EXPECT_EQ(site.requests()[0].query, QStringLiteral("query=SwiftUI"));
}

} // namespace
} // namespace tolva
