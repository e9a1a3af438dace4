/*
 * Checks what the browser tools accept, which command lines they build and what they answer. Most
 * tests put fake chromium and xdg-open programs in place and inspect the recorded invocations, so
 * they can prove both the exact arguments and that nothing was started. The remaining ones run the
 * real chromium, once for a screenshot shared through a suite fixture and then for scripts
 * evaluated in a loopback page. The last test goes through the approval gate instead of calling
 * the tool directly.
 */
#include "os/paths.h"
#include "support/event_wait.h"
#include "support/fake_program.h"
#include "support/loopback_http_server.h"
#include "tools/exec/browser_tools.h"
#include "tools/exec/developer_tool_harness.h"

#include <QColor>
#include <QDir>
#include <QImage>
#include <unistd.h>

namespace tolva {
namespace {

using test::DeveloperToolHarness;
using test::FakeProgram;

TEST(BrowserTools, OnlyWebAndFileUrlsReachABrowser) {
    DeveloperToolHarness tools;
    const FakeProgram chromium("chromium", "exit 0");
    const FakeProgram xdgOpen("xdg-open", "exit 0");
    const QString marker = tools.path("marker");
    // The first two entries would look like options to the program that received them. The others
    // have an unsupported scheme, a leading space or no scheme at all.
    const QString refused[] = {
        "--renderer-cmd-prefix=touch " + marker,
        "-ofoo",
        "javascript:alert(1)",
        "ftp://example.invalid/x",
        " http://example.invalid",
        "relative/page.html",
        "",
    };
    for (const QString& url : refused) {
        SCOPED_TRACE(url.toStdString());
        const QString answer = "Error: invalid URL '" + url + "'";
        EXPECT_EQ(tools.call("browser_screenshot", {{"url", url}}), answer);
        EXPECT_EQ(tools.call("browser_open", {{"url", url}}), answer);
        EXPECT_EQ(tools.call("browser_evaluate", {{"url", url}, {"script", "1"}}), answer);
    }
    // Seven addresses through three tools make 21 calls, and none of them may start a program.
    EXPECT_TRUE(chromium.invocations().isEmpty());
    EXPECT_TRUE(xdgOpen.invocations().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(marker));

    // The scheme is matched in any case, and what follows it is not screened for spaces, quotes or
    // dollar signs. The tests below check that such characters reach the program unchanged.
    EXPECT_TRUE(isBrowserUrl("HTTPS://example.invalid/a b?q='x'$(y)"));
    EXPECT_TRUE(isBrowserUrl("file:///tmp/page.html"));
    EXPECT_TRUE(isBrowserUrl("http://127.0.0.1:8080/"));
}

TEST(BrowserTools, BrowserOpenHandsTheUrlOrAbsolutePathToXdgOpenUnchanged) {
    DeveloperToolHarness tools;
    const FakeProgram xdgOpen("xdg-open", "exit 0");
    // An absolute path is accepted here without a scheme, although the relative path in the test
    // above is refused.
    const QString urls[] = {"https://example.invalid/?q='a b';$(touch pwned)", "/tmp/it's a file.html",
                            "file:///tmp/x.html"};
    for (const QString& url : urls) {
        EXPECT_EQ(tools.call("browser_open", {{"url", url}}), "(no output, exit code: 0)");
        // Comparing the whole argument list shows that the address was neither split at its spaces
        // nor joined by extra options.
        EXPECT_EQ(xdgOpen.invocations().last().arguments, QStringList{url});
    }
    EXPECT_EQ(xdgOpen.invocations().size(), 3);
    EXPECT_EQ(tools.call("browser_open", {{"url", 5}}), "Error: missing 'url' parameter");
    EXPECT_FALSE(tools.exists("pwned"));
}

TEST(BrowserTools, BrowserEvaluateTakesWebPagesOnly) {
    DeveloperToolHarness tools;
    const FakeProgram chromium("chromium", "exit 0");
    EXPECT_EQ(tools.call("browser_evaluate", {{"url", "https://example.invalid"}}),
              "Error: missing 'url' or 'script' parameter");
    EXPECT_EQ(tools.call("browser_evaluate", {{"script", "1"}}),
              "Error: missing 'url' or 'script' parameter");
    // A local file's page could read other files and answer them as its value.
    for (const QString url : {"file:///etc/passwd", "FILE:///etc/passwd"}) {
        // The file scheme passes isBrowserUrl, so this tool needs a narrower check of its own, and
        // that check must ignore case as well.
        EXPECT_EQ(tools.call("browser_evaluate", {{"url", url}, {"script", "document.body.innerText"}}),
                  "Error: browser_evaluate runs scripts in web pages only (http or https), not in '" + url +
                      "'");
    }
    EXPECT_TRUE(chromium.invocations().isEmpty());
}

TEST(BrowserTools, ScreenshotsRunChromiumHeadlessOnAFreshProfileAwayFromTheNetwork) {
    DeveloperToolHarness tools;
    // The fake notes whether its profile folder exists while it runs.
    const FakeProgram chromium(
        "chromium",
        "for a; do case $a in --user-data-dir=*) [ -d \"${a#*=}\" ] && echo profile-exists;; esac; done");
    const QString url = "https://example.invalid/a b?q='x';$(touch pwned)";
    // The width is given as text, not as a number, so it is ignored and the default of 1280
    // appears in the arguments below. The answer is whatever the program printed.
    EXPECT_EQ(tools.call("browser_screenshot", {{"url", url}, {"width", "800"}}), "profile-exists\n");
    QStringList vector = chromium.invocations().last().arguments;
    // The profile folder's name is not known in advance, so its argument is taken out and checked
    // separately; the rest can then be compared exactly and in order.
    const qsizetype profileAt = vector.indexOf(QRegularExpression("^--user-data-dir=.*"));
    ASSERT_GE(profileAt, 0);
    // Takes everything after the first equals sign, so a path that contains another one stays
    // whole.
    const QString profile = vector.takeAt(profileAt).section(u'=', 1);
    QStringList expected{"--headless",
                         "--disable-gpu",
                         "--no-first-run",
                         "--disable-background-networking",
                         "--disable-component-update",
                         "--disable-sync"};
    // Chromium refuses to start as root with its sandbox on, so the extra option is expected just
    // for that user.
    if (::geteuid() == 0) {
        expected.append("--no-sandbox");
    }
    expected.append({"--screenshot=" + tools.path("screenshot.png"), "--window-size=1280,900", url});
    EXPECT_EQ(vector, expected);
    EXPECT_TRUE(profile.startsWith(*Paths::privateTemporary() + "/")) << profile.toStdString();
    // The fake saw the folder while it ran, so its absence now means it was removed afterwards.
    EXPECT_FALSE(QFileInfo::exists(profile)) << "the profile outlived the capture";
    EXPECT_FALSE(tools.exists("pwned"));

    // The file name is given as output_path here and as output in the real capture below; both are
    // honoured. A relative name is resolved against the project folder, and a height without a
    // width keeps the default width.
    tools.call("browser_screenshot",
               {{"url", "file:///x.html"}, {"output_path", "shots/b.png"}, {"height", 10}});
    EXPECT_TRUE(
        chromium.invocations().last().arguments.contains("--screenshot=" + tools.path("shots/b.png")));
    EXPECT_TRUE(chromium.invocations().last().arguments.contains("--window-size=1280,10"));
    EXPECT_EQ(tools.call("browser_screenshot", {{"output", "a.png"}}), "Error: missing 'url' parameter");
}

TEST(BrowserTools, WithoutChromiumTheScreenshotAnswersTheInstallHint) {
    DeveloperToolHarness tools;
    // Replaces the program search path for the rest of this test, so neither chromium nor xdg-open
    // can be found even on a machine that has them.
    const test::ScopedSearchPath nowhere(tools.home().file(QStringLiteral("empty-bin")));
    // The hint is built from the tool's name, so each tool is compared with the hint made for its
    // own name.
    EXPECT_EQ(tools.call("browser_screenshot", {{"url", "https://example.invalid/"}}),
              BrowserScreenshotExecutor::installHint("browser_screenshot"));
    EXPECT_TRUE(BrowserScreenshotExecutor::installHint("browser_screenshot").contains("chromium"));
    EXPECT_EQ(tools.call("browser_evaluate", {{"url", "https://example.invalid/"}, {"script", "1"}}),
              BrowserScreenshotExecutor::installHint("browser_evaluate"));
    EXPECT_EQ(tools.call("browser_open", {{"url", "https://example.invalid/"}}),
              "Error: xdg-open is not installed");
}

// One real capture for the suite: chromium takes seconds to start.
class RealChromium : public testing::Test {
protected:
    // GoogleTest calls this once before the suite's first test, so every test added to the fixture
    // shares the same capture and should not alter it.
    static void SetUpTestSuite() {
        harness_ = new DeveloperToolHarness;
        // With no margin, the red box covers the pixels from 0,0 to 119,79, and everything else is
        // white.
        harness_->write("page.html",
                        "<!doctype html><html><body style=\"margin:0;background:#ffffff\">"
                        "<div style=\"width:120px;height:80px;background:#ff0000\"></div></body></html>");
        // The answer is kept so that a failed capture can be explained in the test's message.
        answer_ = new QString(
            harness_->call("browser_screenshot", {{"url", "file://" + harness_->path("page.html")},
                                                  {"output", "shot.png"},
                                                  {"width", 400},
                                                  {"height", 300}}));
    }
    static void TearDownTestSuite() {
        delete answer_;
        delete harness_;
    }

    // Static because the suite-level functions have no fixture object; the pointers are valid from
    // set-up to tear-down.
    static DeveloperToolHarness* harness_;
    static QString* answer_;
};
DeveloperToolHarness* RealChromium::harness_ = nullptr;
QString* RealChromium::answer_ = nullptr;

TEST_F(RealChromium, APageBecomesAPngOfTheAskedSizeWithItsColours) {
    const QImage image(harness_->path("shot.png"), "PNG");
    // Loading gives a null image when the file is absent or not a PNG, so stop here and print the
    // tool's own answer.
    ASSERT_FALSE(image.isNull()) << answer_->toStdString();
    EXPECT_EQ(image.size(), QSize(400, 300));
    // 60,40 is the middle of the 120 by 80 box; 300,200 lies well outside it but within the
    // picture.
    EXPECT_EQ(QColor(image.pixel(60, 40)), QColor(255, 0, 0));
    EXPECT_EQ(QColor(image.pixel(300, 200)), QColor(255, 255, 255));
}

// Scripts in a loopback page, evaluated by the real chromium over its pipe. A
// cold chromium on a busy two-core machine can take longer to load a page than
// a user's call is given, so the bounds here only end a hang.
TEST(RealChromiumEvaluate, AnswersTheScriptsValueFromTheLoadedPage) {
    DeveloperToolHarness tools;
    const int factor = test::timeFactor();
    // Built directly instead of through the harness so that its time bounds can be set. The
    // loading bound stays below the overall one, 50 against 60 times the factor.
    BrowserEvaluateExecutor evaluate(std::make_shared<ProcessRunner>(),
                                     {.timeoutSeconds = 60 * factor, .loadSeconds = 50 * factor});
    ToolContext context;
    context.workingDirectory = tools.root();
    test::LoopbackHttpServer server;
    // A default response serves any number of requests, which is needed because every case below
    // loads the page again.
    server.setDefaultResponse(test::ScriptedResponse::text(
        200, "<!doctype html><html><head><title>Tolva's fixture</title></head><body>hi</body></html>",
        "text/html; charset=utf-8"));
    const QString page = server.url(QStringLiteral("/page.html")).toString();
    // Text comes back without quotes, a promise is awaited and its object is written as compact
    // JSON. A thrown error gets the tool's own prefix in front of the script's, hence the doubled
    // word.
    struct Case {
        QString script;
        QString answer;
    } cases[] = {
        {"document.title", "Tolva's fixture"},
        {"1+1", "2"},
        {"Promise.resolve({a: [1, 'x']})", R"({"a":[1,"x"]})"},
        {"throw new Error('bad')", "Error: Error: bad"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QCoro::waitFor(evaluate.execute({{"url", page}, {"script", c.script}}, context)), c.answer)
            << c.script.toStdString();
    }
    // A lower bound, because the number of requests a browser makes is its own affair; one is
    // enough to show that the page came from this server.
    EXPECT_GE(server.requests().size(), 1);
}

// Through the gate a page on this machine is the user's to allow: here the
// approver denies, and no browser starts.
TEST(RealChromiumEvaluate, ALoopbackPageIsAskedAboutThroughTheGate) {
    DeveloperToolHarness tools;
    const FakeProgram chromium("chromium", "exit 0");
    const QString answer = tools.gated("browser_evaluate", {{"url", "http://127.0.0.1:9/"}, {"script", "1"}});
    // Either wording of a refusal will do. What matters is checked next: the approver was asked
    // and the browser was not started.
    EXPECT_TRUE(answer.startsWith("Error") || answer.contains("denied")) << answer.toStdString();
    EXPECT_FALSE(tools.approver->prompts.isEmpty());
    EXPECT_TRUE(chromium.invocations().isEmpty());
}

} // namespace
} // namespace tolva
