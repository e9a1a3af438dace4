/*
 * Drives the keychain read and store executors over an in-memory backend and checks both the reply
 * text and what the backend holds afterwards. Tests go through call for the plain reply, and take
 * the whole ToolResult where the text that is kept differs from the text that is shown. A backend
 * that refuses writes supplies the failing case. The last test asks the routing table which
 * executor answers to a tool name.
 */
#include "support/qt_printers.h"
#include "tools/exec/environment_list_executor.h"
#include "tools/exec/keychain_tool_executors.h"
#include "tools/exec/sqlite_query_executor.h"
#include "tools/exec/tool_routing.h"

#include <QCoroTask>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace tolva {
namespace {

// Blocks until the coroutine finishes, so a test can compare a plain string. Each call gets a
// fresh default ToolContext, so none is carried from one call to the next.
QString call(ToolExecutor& executor, const QJsonObject& arguments) {
    return QCoro::waitFor(executor.execute(arguments, ToolContext{}));
}

// Refuses every write, as a locked keychain or a missing Secret Service does.
class RefusingKeychain final : public KeychainBackend {
public:
    bool store(const QString&, const QString&, const QString&) override { return false; }
    std::optional<QString> lookup(const QString&, const QString&) const override { return std::nullopt; }
    bool clear(const QString&, const QString&) override { return false; }
};

// The backend is declared first because members are built in declaration order and both executors
// are constructed from it. Sharing the one backend is what lets a read see an earlier store.
struct KeychainTools {
    InMemoryKeychain backend;
    KeychainReadExecutor read{backend};
    KeychainStoreExecutor store{backend};
};

TEST(KeychainTools, StoreThenReadGivesTheValueBackUnderTheAgentService) {
    KeychainTools tools;
    EXPECT_EQ(call(tools.read, {{"key", "deploy-token"}}),
              QStringLiteral("No keychain item found for key 'deploy-token' in service 'com.tolva.agent'"));

    // The value carries a %1 and a trailing newline, which text substitution or trimming on the
    // way would damage. The reply names the key but not the value.
    EXPECT_EQ(call(tools.store, {{"key", "deploy-token"}, {"value", "s3cr3t %1 \n"}}),
              QStringLiteral("Stored 'deploy-token' in keychain service 'com.tolva.agent'"));
    // Asks the backend itself: a store and a read that agreed on a wrong service would still pass
    // the read below.
    EXPECT_EQ(tools.backend.lookup(QStringLiteral("com.tolva.agent"), QStringLiteral("deploy-token")),
              QStringLiteral("s3cr3t %1 \n"));
    EXPECT_EQ(call(tools.read, {{"key", "deploy-token"}}), QStringLiteral("s3cr3t %1 \n"));

    // A second store replaces the first; naming the service changes nothing.
    EXPECT_EQ(call(tools.store, {{"key", "deploy-token"}, {"value", ""}, {"service", "com.tolva.agent"}}),
              QStringLiteral("Stored 'deploy-token' in keychain service 'com.tolva.agent'"));
    // An empty value is a stored item, not a missing one, so the reply is empty text instead of
    // "No keychain item found". QString equality treats null and empty alike.
    EXPECT_EQ(call(tools.read, {{"key", "deploy-token"}, {"service", "com.tolva.agent"}}), QString());
}

TEST(KeychainTools, AReadValueIsForTheModelAloneAndOnlyANoteOfItIsKept) {
    KeychainTools tools;
    tools.backend.store(QStringLiteral("com.tolva.agent"), QStringLiteral("deploy-token"),
                        QStringLiteral("tok-1"));
    const ToolResult found =
        QCoro::waitFor(tools.read.executeForResult({{"key", "deploy-token"}}, ToolContext{}));
    EXPECT_EQ(found.text, QStringLiteral("tok-1"));
    EXPECT_EQ(found.recordedText(),
              QStringLiteral("Read 'deploy-token' from keychain service 'com.tolva.agent'; "
                             "the value went to the model only and is not kept"));

    // Answers that hold no secret are kept as they are.
    for (const QJsonObject& arguments : {QJsonObject{{"key", "missing"}}, QJsonObject{},
                                         QJsonObject{{"key", "deploy-token"}, {"service", "com.other"}}}) {
        const ToolResult answer = QCoro::waitFor(tools.read.executeForResult(arguments, ToolContext{}));
        // The three answers are a miss, a missing key and a refused service. The last names a key
        // that does exist under the agent service, yet the refusal carries nothing of its value.
        EXPECT_FALSE(answer.isForModelOnly()) << answer.text.toStdString();
        EXPECT_EQ(answer.text, call(tools.read, arguments));
    }
}

TEST(KeychainTools, OtherServicesAreRefusedAndTheirItemsLeftAlone) {
    KeychainTools tools;
    // Near misses of the one accepted name: a longer one, a prefix, other capitals, a trailing
    // space. The empty string is refused too, so passing "" differs from leaving the service out.
    const QStringList services{
        QStringLiteral("Tolva"),
        QStringLiteral("com.tolva.mcp.github"),
        QStringLiteral("com.tolva.agent.sub"),
        QStringLiteral("com.tolva"),
        QStringLiteral("COM.TOLVA.agent"),
        QStringLiteral("com.other.app"),
        QStringLiteral("com.tolva.agent "),
        QStringLiteral(""),
    };
    for (const QString& service : services) {
        SCOPED_TRACE(service.toStdString());
        // Plants an item under the refused service, so a read that got through would answer
        // "theirs" and a store that got through would leave "mine".
        tools.backend.store(service, QStringLiteral("k"), QStringLiteral("theirs"));
        EXPECT_EQ(call(tools.read, {{"key", "k"}, {"service", service}}),
                  QStringLiteral("Error: can only read keychain items under the com.tolva.agent service"));
        EXPECT_EQ(call(tools.store, {{"key", "k"}, {"value", "mine"}, {"service", service}}),
                  QStringLiteral("Error: can only store keychain items under the com.tolva.agent service"));
        EXPECT_EQ(tools.backend.lookup(service, QStringLiteral("k")), QStringLiteral("theirs"));
    }
    // A refused store is not redirected to the agent service either.
    EXPECT_EQ(tools.backend.lookup(QStringLiteral("com.tolva.agent"), QStringLiteral("k")), std::nullopt);
}

TEST(KeychainTools, MissingArgumentsAndRefusedWritesAnswerErrors) {
    KeychainTools tools;
    EXPECT_EQ(call(tools.read, {}), QStringLiteral("Error: missing key"));
    // A number is not converted to text: 7 counts as no key, just as 42 below counts as no value.
    EXPECT_EQ(call(tools.read, {{"key", 7}}), QStringLiteral("Error: missing key"));
    EXPECT_EQ(call(tools.store, {{"key", "k"}}), QStringLiteral("Error: missing key or value"));
    EXPECT_EQ(call(tools.store, {{"value", "v"}}), QStringLiteral("Error: missing key or value"));
    EXPECT_EQ(call(tools.store, {{"key", "k"}, {"value", 42}}),
              QStringLiteral("Error: missing key or value"));

    RefusingKeychain refusing;
    KeychainStoreExecutor store(refusing);
    EXPECT_TRUE(call(store, {{"key", "k"}, {"value", "v"}}).startsWith(u"Error: Keychain store failed"));
}

TEST(DataToolRoutes, TheKeychainEnvironmentAndQueryToolsHaveTheirExecutors) {
    ToolRoutingTable table;
    installToolRoutes(table, ToolRouteServices{.runner = std::make_shared<ProcessRunner>()});
    // dynamic_cast of a null pointer gives null, so a tool with no route fails here just as one
    // routed to another type does.
    EXPECT_NE(dynamic_cast<KeychainReadExecutor*>(table.find(QStringLiteral("keychain_read"))), nullptr);
    EXPECT_NE(dynamic_cast<KeychainStoreExecutor*>(table.find(QStringLiteral("keychain_store"))), nullptr);
    EXPECT_NE(dynamic_cast<ListEnvExecutor*>(table.find(QStringLiteral("list_env"))), nullptr);
    EXPECT_NE(dynamic_cast<SqliteQueryExecutor*>(table.find(QStringLiteral("sqlite_query"))), nullptr);
}

} // namespace
} // namespace tolva
