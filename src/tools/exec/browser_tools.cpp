#include "tools/exec/browser_tools.h"

#include "os/paths.h"
#include "os/program_paths.h"
#include "tools/exec/program_script.h"
#include "tools/exec/synchronous_tool_executor.h"
#include "tools/exec/tool_arguments.h"
#include "tools/exec/tool_paths.h"

#include <QTemporaryDir>
#include <QUrl>

#include <unistd.h>

namespace tolva {

namespace {

const QString kChromium = QStringLiteral("chromium");

QString invalidUrlText(const QString& url) {
    return QStringLiteral("Error: invalid URL '%1'").arg(url);
}

class BrowserEvaluateExecutor final : public SynchronousToolExecutor {
public:
    QString run(const ToolArguments& arguments, const ToolContext&) const override {
        const std::optional<QString> url = arguments.text(u"url");
        if (!url || !arguments.text(u"script")) {
            return QStringLiteral("Error: missing 'url' or 'script' parameter");
        }
        if (!isBrowserUrl(*url)) {
            return invalidUrlText(*url);
        }
        return QStringLiteral("Error: browser_evaluate is not available on this system.");
    }
};

} // namespace

bool isBrowserUrl(const QString& text) {
    const QUrl url(text);
    if (!url.isValid()) {
        return false;
    }
    const QString scheme = url.scheme().toLower();
    if (scheme != u"http" && scheme != u"https" && scheme != u"file") {
        return false;
    }
    // QUrl forgives leading blanks; the browser would not see a URL there.
    return text.startsWith(scheme + u':', Qt::CaseInsensitive);
}

QString BrowserScreenshotExecutor::installHint() {
    return QStringLiteral("Error: No headless browser found. To use browser_screenshot, install Chromium "
                          "(the chromium package of your distribution).\nThen retry this tool call.");
}

QCoro::Task<QString> BrowserScreenshotExecutor::execute(QJsonObject arguments, ToolContext context) {
    const ToolArguments read(std::move(arguments));
    const std::optional<QString> url = read.text(u"url");
    if (!url) {
        co_return QStringLiteral("Error: missing 'url' parameter");
    }
    if (!isBrowserUrl(*url)) {
        co_return invalidUrlText(*url);
    }
    const QString image = ToolPaths::resolvePath(
        read.text(u"output").value_or(read.text(u"output_path").value_or(QStringLiteral("screenshot.png"))),
        context.workingDirectory);
    const qint64 width = read.wholeNumber(u"width").value_or(1280);
    const qint64 height = read.wholeNumber(u"height").value_or(900);

    const std::optional<QString> chromium = ProgramPaths::shared().resolve(kChromium);
    if (!chromium) {
        co_return installHint();
    }
    // A profile of its own for each capture: nothing of the user's browser is
    // read, and nothing of the page is kept.
    const std::expected<QString, QString> temporary = Paths::privateTemporary();
    if (!temporary) {
        co_return QStringLiteral("Error: could not create a browser profile (%1)").arg(temporary.error());
    }
    const QTemporaryDir profile(*temporary + QStringLiteral("/browser-profile-XXXXXX"));
    if (!profile.isValid()) {
        co_return QStringLiteral("Error: could not create a browser profile");
    }
    QStringList vector{
        QStringLiteral("--headless"),
        QStringLiteral("--disable-gpu"),
        QStringLiteral("--no-first-run"),
        QStringLiteral("--disable-background-networking"),
        QStringLiteral("--disable-component-update"),
        QStringLiteral("--disable-sync"),
        QStringLiteral("--user-data-dir=") + profile.path(),
    };
    // Its sandbox refuses to start as root; for any other user it stays on.
    if (::geteuid() == 0) {
        vector.append(QStringLiteral("--no-sandbox"));
    }
    vector.append({
        QStringLiteral("--screenshot=") + image,
        QStringLiteral("--window-size=%1,%2").arg(width).arg(height),
        *url,
    });
    QCoro::Task<QString> running = ProgramScript::run(*runner_, QStringLiteral(R"("$@" 2>&1)"), {*chromium}, vector,
                                                      std::nullopt, kTimeoutSeconds, context.cancellation);
    co_return co_await running;
}

QCoro::Task<QString> BrowserOpenExecutor::execute(QJsonObject arguments, ToolContext context) {
    const ToolArguments read(std::move(arguments));
    const std::optional<QString> url = read.text(u"url");
    if (!url) {
        co_return QStringLiteral("Error: missing 'url' parameter");
    }
    if (!url->startsWith(u'/') && !isBrowserUrl(*url)) {
        co_return invalidUrlText(*url);
    }
    const std::expected<QStringList, QString> programs =
        ProgramScript::locate({QStringLiteral("setsid"), QStringLiteral("xdg-open")});
    if (!programs) {
        co_return programs.error();
    }
    // Its output goes nowhere, so a browser it starts holds none of the runner's
    // pipes open.
    QCoro::Task<QString> running =
        ProgramScript::run(*runner_, QStringLiteral(R"("$1" -w "$2" "$3" </dev/null >/dev/null 2>&1)"), *programs,
                           {*url}, std::nullopt, kTimeoutSeconds, context.cancellation);
    co_return co_await running;
}

QStringList registerBrowserTools(ToolRoutingTable& table, std::shared_ptr<const ProcessRunner> runner) {
    return table.addAll({
        {QStringLiteral("browser_screenshot"), std::make_shared<BrowserScreenshotExecutor>(runner)},
        {QStringLiteral("browser_open"), std::make_shared<BrowserOpenExecutor>(runner)},
        {QStringLiteral("browser_evaluate"), std::make_shared<BrowserEvaluateExecutor>()},
    });
}

} // namespace tolva
