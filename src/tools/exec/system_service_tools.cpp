#include "tools/exec/system_service_tools.h"

#include "os/program_paths.h"
#include "tools/exec/program_command_executor.h"
#include "tools/exec/tool_arguments.h"
#include "tools/exec/tool_paths.h"

#include <QCoroDBusPendingCall>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

namespace tolva {

namespace {

constexpr int kPortalTimeoutMs = 5000;
constexpr qint64 kDefaultSpotlightLines = 20;
constexpr qsizetype kShortcutLines = 100;

class SpotlightSearchExecutor final : public ToolExecutor {
public:
    explicit SpotlightSearchExecutor(std::shared_ptr<const ProcessRunner> runner) : runner_(std::move(runner)) {}

    QCoro::Task<QString> execute(QJsonObject object, ToolContext context) override {
        const ToolArguments arguments(std::move(object));
        const std::optional<QString> query = arguments.text(u"query");
        if (!query) {
            co_return QStringLiteral("Error: missing query");
        }
        // mdfind takes no "--": a query such as "-onlyin /" would change the search.
        if (const std::optional<QString> refused = optionLikeRefusal(u"query", *query)) {
            co_return *refused;
        }
        const std::optional<QString> program = ProgramPaths::shared().resolve(QStringLiteral("mdfind"));
        if (!program) {
            co_return QStringLiteral("Error: Spotlight search is not available on this system.");
        }
        QStringList vector;
        if (const std::optional<QString> directory = arguments.text(u"directory")) {
            vector << QStringLiteral("-onlyin") << ToolPaths::resolvePath(*directory, context.workingDirectory);
        }
        vector << *query;
        QCoro::Task<QString> running = runner_->runProcess(*program, vector, std::nullopt,
                                                           arguments.wholeNumber(u"limit").value_or(kDefaultSpotlightLines),
                                                           context.cancellation);
        const QString output = co_await running;
        if (output == u"(no output)") {
            co_return QStringLiteral("No results found for '%1'").arg(*query);
        }
        co_return output;
    }

private:
    std::shared_ptr<const ProcessRunner> runner_;
};

class ShortcutsRunExecutor final : public ToolExecutor {
public:
    explicit ShortcutsRunExecutor(std::shared_ptr<const ProcessRunner> runner) : runner_(std::move(runner)) {}

    QCoro::Task<QString> execute(QJsonObject object, ToolContext context) override {
        const ToolArguments arguments(std::move(object));
        const std::optional<QString> name = arguments.text(u"name");
        if (!name) {
            co_return QStringLiteral("Error: missing shortcut name");
        }
        if (const std::optional<QString> refused = optionLikeRefusal(u"shortcut name", *name)) {
            co_return *refused;
        }
        const std::optional<QString> program = ProgramPaths::shared().resolve(QStringLiteral("shortcuts"));
        if (!program) {
            co_return QStringLiteral("Error: Shortcuts are not available on this system.");
        }
        QStringList vector{QStringLiteral("run"), *name};
        if (const std::optional<QString> input = arguments.text(u"input")) {
            vector << QStringLiteral("-i") << *input;
        }
        QCoro::Task<QString> running =
            runner_->runProcess(*program, vector, std::nullopt, kShortcutLines, context.cancellation);
        co_return co_await running;
    }

private:
    std::shared_ptr<const ProcessRunner> runner_;
};

class SystemAppearanceExecutor final : public ToolExecutor {
public:
    QCoro::Task<QString> execute(QJsonObject object, ToolContext) override {
        const ToolArguments arguments(std::move(object));
        const std::optional<QString> action = arguments.text(u"action");
        if (!action) {
            co_return QStringLiteral("Error: missing action");
        }
        const QString unavailable = QStringLiteral("Error: the system appearance is not available on this system.");
        if (*action == u"get") {
            QCoro::Task<std::optional<uint>> reading = readPortalColorScheme();
            const std::optional<uint> scheme = co_await reading;
            if (!scheme) {
                co_return unavailable;
            }
            constexpr uint kPrefersDark = 1;
            co_return QStringLiteral("Appearance: %1\nAccent Color: Default")
                .arg(*scheme == kPrefersDark ? QStringLiteral("Dark") : QStringLiteral("Light"));
        }
        if (*action == u"set") {
            if (!arguments.flag(u"dark_mode")) {
                co_return QStringLiteral("Error: specify dark_mode (true/false) for set action");
            }
            // The portal offers the preference to read only.
            co_return unavailable;
        }
        co_return QStringLiteral("Error: unknown action '%1'. Use 'get' or 'set'.").arg(*action);
    }
};

} // namespace

QCoro::Task<std::optional<uint>> readPortalColorScheme() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        co_return std::nullopt;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("Read"));
    call << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme");
    const QDBusMessage reply = co_await bus.asyncCall(call, kPortalTimeoutMs);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        if (reply.errorName() == u"org.freedesktop.portal.Error.NotFound") {
            co_return 0u;
        }
        co_return std::nullopt;
    }
    if (reply.arguments().isEmpty()) {
        co_return std::nullopt;
    }
    // Read wraps the value in one variant more than it declares; later portals do
    // not, so every layer is taken off.
    QVariant value = reply.arguments().constFirst();
    while (value.metaType() == QMetaType::fromType<QDBusVariant>()) {
        value = qvariant_cast<QDBusVariant>(value).variant();
    }
    bool ok = false;
    const uint scheme = value.toUInt(&ok);
    if (!ok) {
        co_return std::nullopt;
    }
    co_return scheme;
}

QStringList registerSystemServiceTools(ToolRoutingTable& table, std::shared_ptr<const ProcessRunner> runner) {
    return table.addAll({
        {QStringLiteral("spotlight_search"), std::make_shared<SpotlightSearchExecutor>(runner)},
        {QStringLiteral("shortcuts_run"), std::make_shared<ShortcutsRunExecutor>(runner)},
        {QStringLiteral("system_appearance"), std::make_shared<SystemAppearanceExecutor>()},
    });
}

} // namespace tolva
