#include "tools/exec/browser_tools.h"

#include "os/paths.h"
#include "os/program_paths.h"
#include "tools/exec/devtools_pipe.h"
#include "tools/exec/program_script.h"
#include "tools/exec/tool_arguments.h"
#include "tools/exec/tool_paths.h"

#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QTemporaryDir>
#include <QUrl>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolva {

namespace {

const QString kChromium = QStringLiteral("chromium");

QString invalidUrlText(const QString& url) {
    return QStringLiteral("Error: invalid URL '%1'").arg(url);
}

// The switches of every headless run: a fresh profile in `profile`, nothing of
// the user's browser read, and none of the browser's own traffic (updates,
// sync, first-run pages) sent.
QStringList headlessArguments(const QString& profile) {
    QStringList vector{
        QStringLiteral("--headless"),
        QStringLiteral("--disable-gpu"),
        QStringLiteral("--no-first-run"),
        QStringLiteral("--disable-background-networking"),
        QStringLiteral("--disable-component-update"),
        QStringLiteral("--disable-sync"),
        QStringLiteral("--user-data-dir=") + profile,
    };
    // Its sandbox refuses to start as root; for any other user it stays on.
    if (::geteuid() == 0) {
        vector.append(QStringLiteral("--no-sandbox"));
    }
    return vector;
}

// The page's host mapped to the address the gate judged for it, since the
// browser would look the name up again; nothing where the address is written
// in the URL or nothing was judged.
QStringList judgedHostRule(const QString& text, const ToolContext& context) {
    const QUrl url(text);
    const std::optional<QHostAddress> address = context.judgedAddress(url);
    if (!address || QHostAddress(url.host()).isEqual(*address)) {
        return {};
    }
    const QString shown = address->protocol() == QAbstractSocket::IPv6Protocol
                              ? u'[' + address->toString() + u']'
                              : address->toString();
    return {QStringLiteral("--host-resolver-rules=MAP %1 %2").arg(url.host(), shown)};
}

// A profile folder of its own for each run, in the private temporary folder.
std::expected<std::unique_ptr<QTemporaryDir>, QString> freshProfile() {
    const std::expected<QString, QString> temporary = Paths::privateTemporary();
    if (!temporary) {
        return std::unexpected(
            QStringLiteral("Error: could not create a browser profile (%1)").arg(temporary.error()));
    }
    auto profile = std::make_unique<QTemporaryDir>(*temporary + QStringLiteral("/browser-profile-XXXXXX"));
    if (!profile->isValid()) {
        return std::unexpected(QStringLiteral("Error: could not create a browser profile"));
    }
    return profile;
}

// The script's value as a text: strings as they are, numbers and other plain
// values as JavaScript writes them, objects and arrays as JSON.
QString evaluationText(const QJsonObject& evaluation) {
    const QJsonObject exception = evaluation.value(u"exceptionDetails").toObject();
    if (!exception.isEmpty()) {
        // The description's first line is the error; the rest is its stack.
        const QString description =
            exception.value(u"exception").toObject().value(u"description").toString().section(u'\n', 0, 0);
        return QStringLiteral("Error: ") +
               (description.isEmpty() ? exception.value(u"text").toString() : description);
    }
    const QJsonObject result = evaluation.value(u"result").toObject();
    const QString type = result.value(u"type").toString();
    if (result.contains(u"unserializableValue")) {
        return result.value(u"unserializableValue").toString();
    }
    const QJsonValue value = result.value(u"value");
    if (type == u"string") {
        return value.toString();
    }
    if (type == u"undefined") {
        return QStringLiteral("undefined");
    }
    if (type == u"number" || type == u"boolean" || type == u"bigint") {
        return result.value(u"description").toString();
    }
    if (value.isObject()) {
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    }
    if (value.isArray()) {
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    }
    if (value.isNull() && result.contains(u"value")) {
        return QStringLiteral("null");
    }
    return result.value(u"description").toString();
}

// Runs chromium to its end and then closes the pipe, so a browser that dies
// early ends the waits on its replies at once.
QCoro::Task<QString> runThenClose(QCoro::Task<QString> running, QPointer<DevToolsPipe> pipe) {
    QString output = co_await running;
    if (pipe) {
        pipe->close();
    }
    co_return output;
}

// The page's steps through the protocol: a target of its own, attached; the URL
// loaded (waiting for its load event, though never past `loaded`); the script
// evaluated, a promise awaited.
QCoro::Task<std::expected<QJsonObject, QString>> evaluateInPage(DevToolsPipe& pipe, QString url,
                                                                QString script, DevToolsPipe::Deadline loaded,
                                                                DevToolsPipe::Deadline deadline) {
    QCoro::Task<std::expected<QJsonObject, QString>> creating =
        pipe.call(QStringLiteral("Target.createTarget"),
                  {{QStringLiteral("url"), QStringLiteral("about:blank")}}, std::nullopt, deadline);
    const std::expected<QJsonObject, QString> target = co_await creating;
    if (!target) {
        co_return target;
    }
    QCoro::Task<std::expected<QJsonObject, QString>> attaching = pipe.call(
        QStringLiteral("Target.attachToTarget"),
        {{QStringLiteral("targetId"), target->value(u"targetId")}, {QStringLiteral("flatten"), true}},
        std::nullopt, deadline);
    const std::expected<QJsonObject, QString> attached = co_await attaching;
    if (!attached) {
        co_return attached;
    }
    const QString session = attached->value(u"sessionId").toString();
    QCoro::Task<std::expected<QJsonObject, QString>> enabling =
        pipe.call(QStringLiteral("Page.enable"), {}, session, deadline);
    if (const std::expected<QJsonObject, QString> enabled = co_await enabling; !enabled) {
        co_return enabled;
    }
    QCoro::Task<std::expected<QJsonObject, QString>> navigating =
        pipe.call(QStringLiteral("Page.navigate"), {{QStringLiteral("url"), url}}, session, deadline);
    const std::expected<QJsonObject, QString> navigated = co_await navigating;
    if (!navigated) {
        co_return navigated;
    }
    if (const QString failure = navigated->value(u"errorText").toString(); !failure.isEmpty()) {
        co_return std::unexpected(QStringLiteral("could not load '%1' (%2)").arg(url, failure));
    }
    // A page that never finishes loading is scripted as far as it came.
    QCoro::Task<bool> loading = pipe.event(QStringLiteral("Page.loadEventFired"), session, loaded);
    co_await loading;
    QCoro::Task<std::expected<QJsonObject, QString>> evaluating =
        pipe.call(QStringLiteral("Runtime.evaluate"),
                  {{QStringLiteral("expression"), script},
                   {QStringLiteral("returnByValue"), true},
                   {QStringLiteral("awaitPromise"), true}},
                  session, deadline);
    co_return co_await evaluating;
}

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

QString BrowserScreenshotExecutor::installHint(const QString& tool) {
    return QStringLiteral("Error: No headless browser found. To use %1, install Chromium "
                          "(the chromium package of your distribution).\nThen retry this tool call.")
        .arg(tool);
}

QCoro::Task<QString> BrowserEvaluateExecutor::execute(QJsonObject arguments, ToolContext context) {
    const ToolArguments read(std::move(arguments));
    const std::optional<QString> url = read.text(u"url");
    const std::optional<QString> script = read.text(u"script");
    if (!url || !script) {
        co_return QStringLiteral("Error: missing 'url' or 'script' parameter");
    }
    if (!isBrowserUrl(*url)) {
        co_return invalidUrlText(*url);
    }
    // A script in a local file's page may read other local files and hand them
    // back in its value.
    if (QUrl(*url).scheme().toLower() == u"file") {
        co_return QStringLiteral(
            "Error: browser_evaluate runs scripts in web pages only (http or https), not in '%1'")
            .arg(*url);
    }
    const std::optional<QString> chromium = ProgramPaths::shared().resolve(kChromium);
    if (!chromium) {
        co_return BrowserScreenshotExecutor::installHint(QStringLiteral("browser_evaluate"));
    }
    const std::expected<std::unique_ptr<QTemporaryDir>, QString> profile = freshProfile();
    if (!profile) {
        co_return profile.error();
    }
    // The pipe's two ends as named pipes in the profile (a private folder), which
    // the shell gives chromium as its fd 3 and 4. Opened for reading and writing
    // here, neither open waits for the other side.
    const QByteArray commandsPath =
        QFile::encodeName((*profile)->filePath(QStringLiteral("devtools-commands")));
    const QByteArray repliesPath =
        QFile::encodeName((*profile)->filePath(QStringLiteral("devtools-replies")));
    if (::mkfifo(commandsPath.constData(), 0600) != 0 || ::mkfifo(repliesPath.constData(), 0600) != 0) {
        co_return QStringLiteral("Error: could not create the browser's pipe");
    }
    const int commands = ::open(commandsPath.constData(), O_RDWR | O_CLOEXEC);
    const int replies = ::open(repliesPath.constData(), O_RDWR | O_CLOEXEC);
    if (commands < 0 || replies < 0) {
        for (const int fd : {commands, replies}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
        co_return QStringLiteral("Error: could not open the browser's pipe");
    }
    DevToolsPipe pipe(commands, replies);
    QStringList values{QString::fromLocal8Bit(commandsPath), QString::fromLocal8Bit(repliesPath)};
    values += headlessArguments((*profile)->path());
    values += judgedHostRule(*url, context);
    values.append(QStringLiteral("--remote-debugging-pipe"));
    const auto started = std::chrono::steady_clock::now();
    QCoro::Task<QString> running = runThenClose(
        ProgramScript::run(
            *runner_, QStringLiteral(R"(c=$1 i=$2 o=$3; shift 3; "$c" "$@" 3<"$i" 4>"$o" >/dev/null 2>&1)"),
            {*chromium}, values, std::nullopt, limits_.timeoutSeconds + limits_.closingSeconds,
            context.cancellation),
        &pipe);
    QCoro::Task<std::expected<QJsonObject, QString>> evaluating =
        evaluateInPage(pipe, *url, *script, started + std::chrono::seconds(limits_.loadSeconds),
                       started + std::chrono::seconds(limits_.timeoutSeconds));
    const std::expected<QJsonObject, QString> evaluation = co_await evaluating;
    pipe.send(QStringLiteral("Browser.close"));
    co_await running;
    if (!evaluation) {
        co_return QStringLiteral("Error: ") + evaluation.error();
    }
    co_return evaluationText(*evaluation);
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
        co_return installHint(QStringLiteral("browser_screenshot"));
    }
    const std::expected<std::unique_ptr<QTemporaryDir>, QString> profile = freshProfile();
    if (!profile) {
        co_return profile.error();
    }
    QStringList vector = headlessArguments((*profile)->path()) + judgedHostRule(*url, context);
    vector.append({
        QStringLiteral("--screenshot=") + image,
        QStringLiteral("--window-size=%1,%2").arg(width).arg(height),
        *url,
    });
    QCoro::Task<QString> running =
        ProgramScript::run(*runner_, QStringLiteral(R"("$@" 2>&1)"), {*chromium}, vector, std::nullopt,
                           kTimeoutSeconds, context.cancellation);
    co_return co_await running;
}

std::optional<ToolExecutor::Starts> BrowserOpenExecutor::plannedStarts(const QJsonObject& arguments,
                                                                       const ToolContext&) const {
    const std::optional<QString> url = ToolArguments(arguments).text(u"url");
    if (!url) {
        return Starts(std::unexpected(QStringLiteral("Error: missing 'url' parameter")));
    }
    if (!url->startsWith(u'/') && !isBrowserUrl(*url)) {
        return Starts(std::unexpected(invalidUrlText(*url)));
    }
    const std::expected<QStringList, QString> opener = ProgramScript::locate({QStringLiteral("xdg-open")});
    if (!opener) {
        return Starts(std::unexpected(opener.error()));
    }
    const QString canonical = QFileInfo(opener->first()).canonicalFilePath();
    return Starts(QList<ProgramStart>{ProgramStart{
        .program = opener->first(),
        .arguments = {*url},
        .decidedBy = QStringLiteral("opens it with the desktop's handler for such addresses"),
        .coveredPath = opener->first(),
        .canonicalPath = canonical.isEmpty() ? opener->first() : canonical,
    }});
}

QCoro::Task<QString> BrowserOpenExecutor::execute(QJsonObject arguments, ToolContext context) {
    const std::expected<ProgramStart, QString> start = startToRun(arguments, context);
    if (!start) {
        co_return start.error();
    }
    const std::expected<QStringList, QString> setsid = ProgramScript::locate({QStringLiteral("setsid")});
    if (!setsid) {
        co_return setsid.error();
    }
    // Its output goes nowhere, so a browser it starts holds none of the runner's
    // pipes open.
    QCoro::Task<QString> running =
        ProgramScript::run(*runner_, QStringLiteral(R"("$1" -w "$2" "$3" </dev/null >/dev/null 2>&1)"),
                           {setsid->first(), start->program}, start->arguments, std::nullopt, kTimeoutSeconds,
                           context.cancellation);
    co_return co_await running;
}

QStringList registerBrowserTools(ToolRoutingTable& table, std::shared_ptr<const ProcessRunner> runner) {
    return table.addAll({
        {QStringLiteral("browser_screenshot"), std::make_shared<BrowserScreenshotExecutor>(runner)},
        {QStringLiteral("browser_open"), std::make_shared<BrowserOpenExecutor>(runner)},
        {QStringLiteral("browser_evaluate"), std::make_shared<BrowserEvaluateExecutor>(runner)},
    });
}

} // namespace tolva
