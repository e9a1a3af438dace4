/*
 * Turns the JSON arguments of a tool call into an HTTP request, a file download or a run of a host
 * program, and the outcome into one text. The executors check the arguments first and answer a
 * refusal as ordinary text, so nothing is sent or started for a call that fails a check. The
 * probes share one path: a small function per probe builds a ProbeRun, and execute() hands it to
 * ProgramChain. Values from the call stay apart from the script text, which refers to them by
 * position.
 */
#include "tools/exec/network_request_tools.h"

#include "tools/exec/http_exchange.h"
#include "tools/exec/judged_places.h"
#include "tools/exec/program_chain.h"
#include "tools/exec/text_file.h"
#include "tools/exec/tool_arguments.h"
#include "tools/exec/tool_paths.h"

#include <QFileInfo>
#include <QJsonValue>

namespace tolva {

namespace {

// An address the HTTP tools may reach, or none.
std::optional<QUrl> webAddress(const std::optional<QString>& text) {
    if (!text) {
        return std::nullopt;
    }
    // Strict parsing leaves a malformed address invalid, where Qt's default mode would try to
    // repair it, so the URL that is checked is the one the caller wrote.
    const QUrl url(*text, QUrl::StrictMode);
    return WebFetch::isWebAddress(url) ? std::optional(url) : std::nullopt;
}

// The header fields of the call: none when any value is not a string.
WebFetch::Headers headerFields(const std::optional<QJsonObject>& headers) {
    WebFetch::Headers fields;
    if (!headers) {
        return fields;
    }
    for (auto field = headers->begin(); field != headers->end(); ++field) {
        // One value of another type drops the fields gathered so far too: {"A": "1", "B": 2} gives
        // an empty list, not just "A".
        if (!field.value().isString()) {
            return {};
        }
        fields.append({field.key().toUtf8(), field.value().toString().toUtf8()});
    }
    return fields;
}

// Field names in HTTP ignore case, so "content-type" from the call counts as "Content-Type".
bool namesField(const WebFetch::Headers& fields, QByteArrayView name) {
    return std::any_of(fields.cbegin(), fields.cend(), [name](const auto& field) {
        return field.first.compare(name, Qt::CaseInsensitive) == 0;
    });
}

// What a probe runs: pairs of a program and its script, and the values the scripts read as "$1",
// "$2" and so on. The order of `values` must match those numbers in all the steps, since they
// share one list.
struct ProbeRun {
    QList<ProgramChain::Step> steps;
    QStringList values;
    int timeoutSeconds = 0;
};

std::expected<ProbeRun, QString> pingRun(const ToolArguments& arguments) {
    const std::optional<QString> host = arguments.text(u"host");
    if (!host) {
        return std::unexpected(QStringLiteral("Error: missing host"));
    }
    // Without a usable count, 3 is taken: host "localhost" alone gives "$1" = localhost and "$2" =
    // 3.
    const QString count = QString::number(arguments.wholeNumber(u"count").value_or(3));
    // The quotes keep each value one word in the shell, and "--" ends the options, so a host that
    // begins with a dash is still read as a host. Error output is discarded.
    return ProbeRun{{{QStringLiteral("ping"), QStringLiteral(R"({program} -c "$2" -- "$1" 2>/dev/null)")},
                     {QStringLiteral("ping"), QStringLiteral(R"({program} -n "$2" -- "$1" 2>/dev/null)")}},
                    {*host, count},
                    15};
}

std::expected<ProbeRun, QString> resolveRun(const ToolArguments& arguments) {
    const std::optional<QString> name = arguments.text(u"hostname");
    if (!name) {
        return std::unexpected(QStringLiteral("Error: missing hostname"));
    }
    // nslookup has no "--": a name it would read as an option is no host name.
    if (name->startsWith(u'-')) {
        return std::unexpected(QStringLiteral("Error: invalid hostname"));
    }
    // The check above covers both programs, although `host` also gets a "--" of its own.
    return ProbeRun{{{QStringLiteral("host"), QStringLiteral(R"({program} -- "$1" 2>/dev/null)")},
                     {QStringLiteral("nslookup"), QStringLiteral(R"({program} "$1" 2>/dev/null)")}},
                    {*name},
                    10};
}

std::expected<ProbeRun, QString> containersRun(const ToolArguments& arguments) {
    // Stopped containers are listed too unless the call sets "all" to false.
    const bool all = arguments.flag(u"all").value_or(true);
    // The flag only picks between two fixed scripts, so no text of the call reaches the shell and
    // the list of values stays empty.
    return ProbeRun{{{QStringLiteral("docker"),
                      all ? QStringLiteral("{program} ps -a") : QStringLiteral("{program} ps")}},
                    {},
                    15};
}

} // namespace

QCoro::Task<QString> HttpRequestExecutor::execute(QJsonObject arguments, ToolContext context) {
    const ToolArguments read(std::move(arguments));
    const std::optional<QUrl> url = webAddress(read.text(u"url"));
    if (!url) {
        co_return QStringLiteral("Error: invalid URL");
    }
    HttpExchange::Request request;
    request.url = *url;
    request.timeout = kTimeout;
    // Looked up for the same URL that goes into the request; the two must stay a pair.
    request.address = context.judgedAddress(*url);
    // A missing or empty method leaves the default of Request in place; "post" becomes "POST".
    if (const std::optional<QString> method = read.text(u"method"); method && !method->isEmpty()) {
        request.method = method->toUpper().toUtf8();
    }
    // Checked after the upper-casing, so the test sees the exact bytes that will be sent.
    if (!HttpExchange::isMethod(request.method)) {
        co_return QStringLiteral("Error: invalid method");
    }
    request.headers = headerFields(read.object(u"headers"));
    // Runs before the default Content-Type is added below; that field is a constant and needs no
    // check.
    for (const auto& [name, value] : std::as_const(request.headers)) {
        if (!HttpExchange::isHeaderField(name, value)) {
            // simplified() turns line breaks and runs of spaces into single spaces, so a refused
            // name cannot spread the message over several lines.
            co_return QStringLiteral("Error: invalid header '%1'").arg(QString::fromUtf8(name).simplified());
        }
    }
    // An empty body counts as none, so it brings no default Content-Type either.
    if (const std::optional<QString> body = read.text(u"body"); body && !body->isEmpty()) {
        request.body = body->toUtf8();
        if (!namesField(request.headers, "Content-Type")) {
            request.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
        }
    }
    // The request is moved away here and must not be read afterwards.
    QCoro::Task<std::expected<WebResponse, QString>> sending =
        HttpExchange::send(std::move(request), context.cancellation);
    const std::expected<WebResponse, QString> response = co_await sending;
    if (!response) {
        co_return QStringLiteral("Error: ") + response.error();
    }
    // Decoding other bytes would fill the text with replacement characters, so such a body is left
    // out whole and the answer ends after the status.
    const QString body =
        QByteArrayView(response->body).isValidUtf8() ? QString::fromUtf8(response->body) : QString();
    // The body is joined on after arg() has run, so a "%1" inside it stays as it is. A response
    // without a status reads "Status: 0".
    co_return QStringLiteral("Status: %1\n\n").arg(response->status.value_or(0)) + body;
}

QCoro::Task<QString> DownloadFileExecutor::execute(QJsonObject arguments, ToolContext context) {
    const ToolArguments read(std::move(arguments));
    const std::optional<QUrl> url = webAddress(read.text(u"url"));
    const std::optional<QString> path = read.text(u"path");
    // webAddress() gives none for a missing address and for a refused one, so this message stands
    // for both.
    if (!url || !path) {
        co_return QStringLiteral("Error: missing url or path");
    }
    const QString target = ToolPaths::resolvePath(*path, context.workingDirectory);
    // The folder step and the download both work on this place; `target` serves the messages from
    // here on.
    const auto place = JudgedPlaces::find(context, target);
    if (!place) {
        co_return place.error();
    }
    // Has to come before the download, which needs the folder to write into.
    if (!JudgedPlaces::parent(*place, true)) {
        co_return QStringLiteral("Error: cannot create the folder '%1'")
            .arg(QFileInfo(target).absolutePath());
    }
    // kTimeout is this class's own 60 seconds, not the 30 of http_request.
    QCoro::Task<std::expected<void, QString>> downloading =
        HttpExchange::download(*url, *place, kTimeout, context.cancellation, context.judgedAddress(*url));
    const std::expected<void, QString> downloaded = co_await downloading;
    if (!downloaded) {
        co_return QStringLiteral("Error: ") + downloaded.error();
    }
    co_return QStringLiteral("Downloaded to ") + target;
}

QCoro::Task<QString> NetworkProbeExecutor::execute(QJsonObject arguments, ToolContext context) {
    const ToolArguments read(std::move(arguments));
    // Whatever is neither ping nor resolve runs the container listing, so a new Probe value needs
    // its own branch here.
    std::expected<ProbeRun, QString> run = probe_ == Probe::ping      ? pingRun(read)
                                           : probe_ == Probe::resolve ? resolveRun(read)
                                                                      : containersRun(read);
    // The text already begins with "Error: ", so no prefix is added.
    if (!run) {
        co_return run.error();
    }
    QCoro::Task<QString> running = ProgramChain::run(*runner_, std::move(run->steps), std::move(run->values),
                                                     run->timeoutSeconds, context.cancellation);
    co_return co_await running;
}

QStringList registerNetworkRequestTools(ToolRoutingTable& table,
                                        std::shared_ptr<const ProcessRunner> runner) {
    using Probe = NetworkProbeExecutor::Probe;
    // The three probe entries are one class told apart by its Probe value, and they share one
    // runner.
    return table.addAll({
        {QStringLiteral("http_request"), std::make_shared<HttpRequestExecutor>()},
        {QStringLiteral("download_file"), std::make_shared<DownloadFileExecutor>()},
        {QStringLiteral("ping_host"), std::make_shared<NetworkProbeExecutor>(runner, Probe::ping)},
        {QStringLiteral("resolve_dns"), std::make_shared<NetworkProbeExecutor>(runner, Probe::resolve)},
        {QStringLiteral("docker_ps"), std::make_shared<NetworkProbeExecutor>(runner, Probe::containers)},
    });
}

} // namespace tolva
