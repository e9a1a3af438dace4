#pragma once

#include "tools/dispatch/tool_routing_table.h"
#include "tools/exec/process_runner.h"
#include "tools/tool_executor.h"

#include <QString>
#include <QStringList>
#include <memory>

namespace tolva {

// Whether `text` may be handed to a browser: an http, https or file URL, the
// scheme written at its very start. Anything else could be read as one of the
// browser's switches (a "URL" "--renderer-cmd-prefix=..." runs a program).
bool isBrowserUrl(const QString& text);

// browser_screenshot: headless chromium draws "url" into a PNG ("output", else
// "output_path", else screenshot.png) of "width" x "height" (1280 x 900). It runs
// with a fresh profile in the private temporary folder and the switches that keep
// it from reaching the network on its own.
class BrowserScreenshotExecutor final : public ToolExecutor {
public:
    static constexpr int kTimeoutSeconds = 30;
    explicit BrowserScreenshotExecutor(std::shared_ptr<const ProcessRunner> runner)
        : runner_(std::move(runner)) {}
    QCoro::Task<QString> execute(QJsonObject arguments, ToolContext context) override;

    // The answer of `tool` when chromium is not installed.
    static QString installHint(const QString& tool);

private:
    std::shared_ptr<const ProcessRunner> runner_;
};

// browser_open: xdg-open with the URL or absolute path. It runs in a session of
// its own, so a browser it starts outlives the call's time-out.
class BrowserOpenExecutor final : public ToolExecutor {
public:
    static constexpr int kTimeoutSeconds = 5;
    explicit BrowserOpenExecutor(std::shared_ptr<const ProcessRunner> runner) : runner_(std::move(runner)) {}
    QCoro::Task<QString> execute(QJsonObject arguments, ToolContext context) override;
    std::optional<Starts> plannedStarts(const QJsonObject& arguments,
                                        const ToolContext& context) const override;

private:
    std::shared_ptr<const ProcessRunner> runner_;
};

// browser_evaluate: headless chromium, with the screenshot's kind of profile,
// loads "url" (http or https only) and evaluates "script" in it through the
// DevTools protocol over a pipe, answering the script's value. The page gets
// Limits::loadSeconds to finish loading, the whole call Limits::timeoutSeconds.
struct BrowserEvaluateLimits {
    int timeoutSeconds = 15;
    int loadSeconds = 10;
    // For the browser to close once asked.
    int closingSeconds = 5;
};

class BrowserEvaluateExecutor final : public ToolExecutor {
public:
    using Limits = BrowserEvaluateLimits;
    explicit BrowserEvaluateExecutor(std::shared_ptr<const ProcessRunner> runner, Limits limits = {})
        : runner_(std::move(runner)), limits_(limits) {}
    QCoro::Task<QString> execute(QJsonObject arguments, ToolContext context) override;

private:
    std::shared_ptr<const ProcessRunner> runner_;
    Limits limits_;
};

// Serves browser_screenshot, browser_open and browser_evaluate. Gives the names
// that kept an earlier executor.
QStringList registerBrowserTools(ToolRoutingTable& table, std::shared_ptr<const ProcessRunner> runner);

} // namespace tolva
