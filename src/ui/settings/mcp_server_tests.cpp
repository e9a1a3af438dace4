#include "ui/settings/mcp_server_tests.h"

#include <QCoroTask>
#include <QPointer>
#include <QStringList>
#include <memory>

namespace tolva::MCPServerTests {

namespace {

QString counted(int n, const QString& noun) {
    return QString::number(n) + u' ' + noun + (n == 1 ? QString() : QStringLiteral("s"));
}

QCoro::Task<QString> probe(MCPConnectionManager& manager, MCPServerConfig config) {
    const QList<QJsonObject> tools = co_await manager.fetchTools(config);
    if (tools.isEmpty()) {
        co_return kNoToolsText;
    }
    std::optional<int> resources;
    if (const auto connection = co_await manager.readyConnection(config)) {
        if (const auto listed = co_await connection.value->listResources()) {
            resources = int(listed->size());
        }
    }
    std::optional<int> prompts;
    if (const auto connection = co_await manager.readyConnection(config)) {
        if (const auto listed = co_await connection.value->listPrompts()) {
            prompts = int(listed->size());
        }
    }
    co_return okMessage(int(tools.size()), resources, prompts);
}

// One test's outcome, set once: by the probe or by the limit, whichever comes first.
struct Run {
    QPointer<SettingsViewState> state;
    QString id;
    quint64 generation = 0;
    std::unique_ptr<ClockTimer> limit;
    bool finished = false;

    void finish(const QString& message) {
        if (finished) {
            return;
        }
        finished = true;
        limit.reset();
        if (state) {
            state->finishMCPTest(id, generation, message);
        }
    }
};

// Dropped by the caller and left to run.
QCoro::Task<> runTest(std::shared_ptr<Run> run, MCPConnectionManager& manager, MCPServerConfig config) {
    const QString message = co_await probe(manager, std::move(config));
    run->finish(message);
}

} // namespace

QString okMessage(int tools, std::optional<int> resources, std::optional<int> prompts) {
    QStringList parts{QStringLiteral("OK: ") + counted(tools, QStringLiteral("tool"))};
    if (resources.value_or(0) > 0) {
        parts.append(counted(*resources, QStringLiteral("resource")));
    }
    if (prompts.value_or(0) > 0) {
        parts.append(counted(*prompts, QStringLiteral("prompt")));
    }
    return parts.join(QStringLiteral(", ")) + u'.';
}

bool passed(const QString& message) {
    return message.startsWith(QStringLiteral("OK:"));
}

void start(SettingsViewState& state, const MCPTestServices& services, const MCPServerConfig& config) {
    auto run = std::make_shared<Run>();
    run->state = &state;
    run->id = config.id;
    run->generation = state.beginMCPTest(config.id);
    MCPConnectionManager& manager = services.manager;
    run->limit = services.clock.schedule(services.limit, [weak = std::weak_ptr<Run>(run), &manager] {
        if (const std::shared_ptr<Run> timedOut = weak.lock()) {
            timedOut->finish(kNoToolsText);
            // The server that never answered goes: its child ends and the probe
            // still waiting on it returns.
            manager.close(timedOut->id);
        }
    });
    runTest(std::move(run), manager, config);
}

} // namespace tolva::MCPServerTests
