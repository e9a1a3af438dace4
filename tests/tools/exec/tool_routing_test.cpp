#include "core/uuid_text.h"
#include "os/clock.h"
#include "support/qt_printers.h"
#include "tools/dispatch/tool_dispatcher.h"
#include "tools/exec/guarded_command_runner.h"
#include "tools/exec/tool_routing.h"
#include "tools/tool_definitions.h"

#include <QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QSet>
#include <QStringList>
#include <gtest/gtest.h>
#include <memory>

namespace tolva {
namespace {

// A definition without a name yields an empty string instead of being left out, so the list stays
// as long as the catalogue and the mismatch shows up in the comparisons.
QStringList catalogueNames() {
    QStringList names;
    for (const QJsonValue& definition : ToolDefinitions::allTools()) {
        names.append(ToolDefinitions::toolName(definition.toObject()).value_or(QString()));
    }
    return names;
}

// The guarded runner is what makes run_command and system_run available; with the plain runner
// alone both become unavailable.
ToolRouteServices servicesWithGuardedCommands() {
    return ToolRouteServices{
        .runner = std::make_shared<ProcessRunner>(),
        .guardedCommands = GuardedCommandServices{.runner = std::make_shared<GuardedCommandRunner>()},
    };
}

// A name absent from the table also gives false here, because dynamic_cast of a null pointer is
// null. Callers that need the name to be present must check that separately.
bool isUnavailable(const ToolRoutingTable& table, const QString& name) {
    return dynamic_cast<UnavailableToolExecutor*>(table.find(name)) != nullptr;
}

// Names listed in these two sets must have a working executor. A tool that is later built can be
// added here to keep it from falling back to the unavailable answer.
const QSet<QString> kBuiltWorkspaceTools{
    "read_file",   "batch_read_files", "create_file", "write_file",   "edit_file",   "append_file",
    "backup_file", "list_directory",   "tree_view",   "search_files", "grep_search", "find_and_replace",
};

const QSet<QString> kBuiltDeveloperAndDesktopTools{
    "ast_parse",           "find_references",    "type_check",
    "dependency_graph",    "code_complexity",    "xcodebuild",
    "xcrun_simctl",        "swift_format",       "swift_lint",
    "swift_package",       "apple_docs_search",  "lsp_diagnostics",
    "accessibility_audit", "localization_audit", "spm_resolve",
    "app_store_checklist", "system_notify",      "clipboard_read",
    "clipboard_write",     "open_url",           "open_app",
    "screen_snapshot",     "screen_record",      "window_list",
    "window_snapshot",
};

TEST(ToolRouting, EveryCatalogueNameRoutesToAnExecutorOrTheUnrecognizedAnswer) {
    ToolRoutingTable table;
    // An empty result means no name was already taken, as expected of a fresh table.
    EXPECT_TRUE(installToolRoutes(table, servicesWithGuardedCommands()).isEmpty());

    const QStringList catalogue = catalogueNames();
    ASSERT_EQ(catalogue.size(), 160);
    // Exactly the catalogue: no name missing, none added.
    QStringList sorted = catalogue;
    // The table's names are compared as a sorted list, so the catalogue's own order does not
    // matter, but a name listed twice there would still break the equality.
    sorted.sort();
    EXPECT_EQ(table.names(), sorted);

    QSet<QString> built = kBuiltWorkspaceTools;
    built.unite({"run_command", "system_run"});
    built.unite(kBuiltDeveloperAndDesktopTools);
    // These names come from the code under test instead of a list here, so a new dispatcher tool
    // is covered without an edit.
    for (const QString& name : dispatcherAnsweredTools()) {
        built.insert(name);
    }
    int unavailable = 0;
    for (const QString& name : catalogue) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_NE(table.find(name), nullptr);
        // The check goes one way only: a built name must not be unavailable, while a name outside
        // the set may be either.
        if (built.contains(name)) {
            EXPECT_FALSE(isUnavailable(table, name));
        }
        if (isUnavailable(table, name)) {
            ++unavailable;
            // Whatever it is given, it runs nothing and names itself.
            const QJsonObject arguments{{"path", "/"}, {"command", "rm -rf /"}};
            EXPECT_EQ(QCoro::waitFor(table.find(name)->execute(arguments, ToolContext{})),
                      unrecognizedToolText(name));
        }
    }
    // An upper bound and not an exact count, so that building one more tool does not fail the
    // test. With 12 workspace names, 2 command names, 25 developer and desktop names and 7
    // dispatcher names, all distinct, the bound is 160 - 46 = 114.
    EXPECT_LE(unavailable, 160 - built.size());
}

// An executor that only tells which name reached it.
std::shared_ptr<ToolExecutor> answering(const QString& name) {
    // The name is captured by value because the executor lives on after the caller's string is
    // gone, and the coroutine reads it only when it is called.
    return std::make_shared<FunctionToolExecutor>([name](QJsonObject, ToolContext) -> QCoro::Task<QString> {
        co_return QStringLiteral("reached ") + name;
    });
}

TEST(ToolRouting, TheDispatcherReachesEveryCatalogueNameThroughTheTableByItsExactName) {
    ToolRoutingTable installed;
    installToolRoutes(installed, servicesWithGuardedCommands());
    // The same names, each with an executor that names itself, so every call shows
    // where the dispatcher took it without running a real tool.
    ToolRoutingTable probes;
    OfferedTools offered;
    for (const QJsonValue& definition : ToolDefinitions::allTools()) {
        const QString name = ToolDefinitions::toolName(definition.toObject()).value_or(QString());
        ASSERT_TRUE(installed.contains(name));
        probes.add(name, answering(name));
        // The dispatcher answers only for tools offered in the run, so each name has to be offered
        // as well as routed.
        offered.addBuiltIn(definition.toObject(), name);
    }
    ASSERT_EQ(probes.size(), 160);
    ManualClock clock;
    ToolDispatcher dispatcher(probes, McpToolCaller::none(), DispatchGates{}, clock);
    ToolRun run;
    run.offered = offered;
    for (const QString& name : catalogueNames()) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(QCoro::waitFor(dispatcher.executeToolCall(name, QString(), run)),
                  QStringLiteral("reached ") + name);
        // Names are matched by exact case. The upper-case form is refused with the dispatcher's
        // own text, which differs from the unrecognized answer of the table's executors.
        EXPECT_EQ(QCoro::waitFor(dispatcher.executeToolCall(name.toUpper(), QString(), run)),
                  QStringLiteral("Error: the tool '%1' is not available in this run.").arg(name.toUpper()));
    }
}

TEST(ToolRouting, UnrecognizedAnswerNamesTheToolAndPointsToWorkingOnes) {
    EXPECT_EQ(
        unrecognizedToolText(QStringLiteral("camera_snap")),
        QStringLiteral("Tool 'camera_snap' is not recognized. Use list_directory, read_file, edit_file, "
                       "grep_search, run_command, web_search, or other available tools."));
}

TEST(ToolRouting, DispatcherAnsweredToolsHaveTheirOwnAnswers) {
    ToolRoutingTable table;
    installToolRoutes(table, servicesWithGuardedCommands());
    ASSERT_EQ(dispatcherAnsweredTools().size(), 7);
    for (const QString& name : dispatcherAnsweredTools()) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(catalogueNames().contains(name));
        EXPECT_FALSE(isUnavailable(table, name));
    }
    // Read no arguments and change nothing, so they can be asked here.
    const auto answer = [&](const char* name) {
        // The path argument is there to show that these executors put up with arguments they have
        // no use for.
        return QCoro::waitFor(table.find(QString::fromLatin1(name))->execute({{"path", "/"}}, ToolContext{}));
    };
    // Parsing the answers checks their form without fixing values that change with each call. The
    // time must be ISO 8601 text that Qt reads with milliseconds.
    EXPECT_TRUE(parseUuid(answer("generate_uuid")).has_value());
    EXPECT_TRUE(QDateTime::fromString(answer("get_current_time"), Qt::ISODateWithMs).isValid());
    EXPECT_TRUE(answer("camera_snap").startsWith(QStringLiteral("Error: ")));
}

TEST(ToolRouting, RunCommandAndSystemRunShareOneExecutorOrAreBothUnavailable) {
    ToolRoutingTable guarded;
    installToolRoutes(guarded, servicesWithGuardedCommands());
    EXPECT_FALSE(isUnavailable(guarded, QStringLiteral("run_command")));
    // Comparing the pointers shows one shared object under both names, not two executors of the
    // same type.
    EXPECT_EQ(guarded.find(QStringLiteral("run_command")), guarded.find(QStringLiteral("system_run")));

    ToolRoutingTable without;
    // Leaving guardedCommands out of the initializer gives it its default value. The table still
    // gets all 160 names, so a missing service changes the answer of a tool and not whether it can
    // be found.
    installToolRoutes(without, ToolRouteServices{.runner = std::make_shared<ProcessRunner>()});
    EXPECT_EQ(without.size(), 160);
    EXPECT_TRUE(isUnavailable(without, QStringLiteral("run_command")));
    EXPECT_TRUE(isUnavailable(without, QStringLiteral("system_run")));
}

TEST(ToolRouting, EntriesAlreadyInTheTableKeepTheirExecutorsAndAreReported) {
    ToolRoutingTable table;
    const auto own = std::make_shared<FunctionToolExecutor>(
        [](QJsonObject, ToolContext) -> QCoro::Task<QString> { co_return QStringLiteral("own"); });
    // Both entries go in before the installation, which has to work around them. One of them,
    // read_file, is a name the installation would otherwise give a working executor.
    table.add(QStringLiteral("read_file"), own);
    table.add(QStringLiteral("git_status"), own);

    // The returned list holds the names that were skipped, which lets a caller notice a clash
    // instead of silently losing a route.
    EXPECT_EQ(installToolRoutes(table, servicesWithGuardedCommands()),
              (QStringList{QStringLiteral("read_file"), QStringLiteral("git_status")}));
    EXPECT_EQ(table.find(QStringLiteral("read_file")), own.get());
    EXPECT_EQ(table.find(QStringLiteral("git_status")), own.get());
    // The two earlier entries count among the 160, so the installation filled in the other 158.
    EXPECT_EQ(table.size(), 160);
}

} // namespace
} // namespace tolva
