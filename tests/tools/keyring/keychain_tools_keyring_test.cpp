// keychain_store through the application's routes against a real
// gnome-keyring-daemon, read back by another Secret Service client. CTest runs
// every case inside tests/support/with-gnome-keyring; outside it the cases
// refuse to run, so they never touch the developer's own keyring.
#include "support/event_wait.h"
#include "support/qt_printers.h"
#include "tools/exec/tool_harness.h"
#include "tools/exec/tool_routing.h"

#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>

namespace tolva {
namespace {

// What secret-tool, a client of its own, finds for the agent's item `account`.
QString lookedUp(const QString& account) {
    QProcess lookup;
    lookup.setStandardInputFile(QProcess::nullDevice());
    lookup.start(QStringLiteral("secret-tool"),
                 {QStringLiteral("lookup"), QStringLiteral("service"), QStringLiteral("com.tolva.agent"),
                  QStringLiteral("account"), account});
    EXPECT_TRUE(lookup.waitForFinished(test::hangBoundMs()));
    return QString::fromUtf8(lookup.readAllStandardOutput());
}

TEST(KeychainToolsInTheKeyring, StoredValuesAreWhatAnotherClientReadsAndAreReplaced) {
    ASSERT_TRUE(qEnvironmentVariableIsSet("TOLVA_KEYRING_ROOT")) << "run only inside with-gnome-keyring";
    ToolRoutingTable table;
    installToolRoutes(table, ToolRouteServices{.runner = std::make_shared<ProcessRunner>()});

    EXPECT_EQ(test::callTool(table, "keychain_store", {{"key", "k"}, {"value", "first value ünï"}}, {}),
              "Stored 'k' in keychain service 'com.tolva.agent'");
    EXPECT_EQ(lookedUp("k"), "first value ünï");
    EXPECT_EQ(test::callTool(table, "keychain_read", {{"key", "k"}}, {}), "first value ünï");

    EXPECT_EQ(test::callTool(table, "keychain_store", {{"key", "k"}, {"value", "second"}}, {}),
              "Stored 'k' in keychain service 'com.tolva.agent'");
    EXPECT_EQ(lookedUp("k"), "second");
    EXPECT_EQ(lookedUp("other"), "");
}

} // namespace
} // namespace tolva
