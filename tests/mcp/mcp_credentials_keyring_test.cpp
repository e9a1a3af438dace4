// Server variables planted in a real keyring the way a user (or the agent's
// keychain tool) would, read by the client and handed to a stdio child. Runs
// inside tests/support/with-gnome-keyring.
#include "mcp/mcp_connection_manager.h"
#include "mcp_test_peers.h"
#include "support/event_wait.h"
#include "support/qt_printers.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using testing::Contains;
using testing::Not;

// Stores `secret` with secret-tool under the application's schema.
void plant(const QString& serverId, const QByteArray& secret) {
    QProcess tool;
    // After the label come attribute and value pairs, and the client finds the item by them: for
    // server id good the service is com.tolva.mcp.good and the account is envVars. With another
    // spelling here the item would be stored but not found, and SERVICE_TOKEN would be missing in
    // the child.
    tool.start(QStringLiteral("secret-tool"),
               {QStringLiteral("store"), QStringLiteral("--label=planted"), QStringLiteral("xdg:schema"),
                QStringLiteral("Tolva"), QStringLiteral("service"),
                QStringLiteral("com.tolva.mcp.") + serverId, QStringLiteral("account"),
                QStringLiteral("envVars")});
    ASSERT_TRUE(tool.waitForStarted(test::hangBoundMs()));
    tool.write(secret);
    // The secret is read from standard input up to its end, so the channel has to be closed before
    // the wait; otherwise the tool would go on reading until the bound ran out.
    tool.closeWriteChannel();
    ASSERT_TRUE(tool.waitForFinished(test::hangBoundMs()));
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
}

// The child's PATH (its interpreter may put folders of its own in front).
QString pathOf(const QStringList& environment) {
    // The first PATH line counts, and mid(5) cuts off the five characters of "PATH=": "PATH=/a:/b"
    // gives "/a:/b". With no such line the result is a null string, which fails the endsWith
    // checks below.
    for (const QString& line : environment) {
        if (line.startsWith(u"PATH=")) {
            return line.mid(5);
        }
    }
    return {};
}

// The tool call is also what brings the connection up, as nothing connects before it. Its answer
// is one text, split into one entry per line; a variable whose value holds a line break would
// therefore be spread over several entries.
QStringList childEnvironment(MCPConnectionManager& manager, const MCPServerConfig& config) {
    return QCoro::waitFor(manager.callTool(config, QStringLiteral("env"), {})).split(u'\n');
}

TEST(MCPKeyringCredentials, APlantedItemReachesTheChildAndANonStringValueAppliesNothing) {
    // The test's own PATH stays behind the planted folder, so the child that receives this value
    // still has the usual folders.
    const QString path = QStringLiteral("/opt/planted/bin:") + qEnvironmentVariable("PATH");
    plant(QStringLiteral("good"),
          QJsonDocument(QJsonObject{{"SERVICE_TOKEN", "s3cr3t"}, {"PATH", path}}).toJson());
    // RETRIES is a number, so the whole item is dropped, the valid SERVICE_TOKEN string with it.
    plant(QStringLiteral("bad"), R"({"SERVICE_TOKEN": "s3cr3t", "RETRIES": 3})");

    SecretServiceKeychain keyring;
    MCPConnectionManager manager(Clock::system(), keyring);
    test::FaultServer good(QStringLiteral("normal"));
    const QStringList seen = childEnvironment(manager, good.config(QStringLiteral("good")));
    EXPECT_THAT(seen, Contains(QStringLiteral("SERVICE_TOKEN=s3cr3t")));
    EXPECT_TRUE(pathOf(seen).endsWith(path)) << pathOf(seen).toStdString();
    // The rest of the environment is inherited.
    EXPECT_THAT(seen, Contains(QStringLiteral("HOME=") + qEnvironmentVariable("HOME")));

    test::FaultServer bad(QStringLiteral("normal"));
    const QStringList plain = childEnvironment(manager, bad.config(QStringLiteral("bad")));
    EXPECT_THAT(plain, Not(Contains(QStringLiteral("SERVICE_TOKEN=s3cr3t"))));
    EXPECT_FALSE(pathOf(plain).contains(u"/opt/planted/bin")) << pathOf(plain).toStdString();
    EXPECT_TRUE(pathOf(plain).endsWith(qEnvironmentVariable("PATH")));
    // Locals are destroyed in reverse order, both fault servers before the manager, so the
    // connections are closed here while all of them still exist.
    QCoro::waitFor(manager.closeAll());
}

TEST(MCPKeyringCredentials, HeaderValuesAreKeptInTheKeyringAndRemovedWithTheServer) {
    SecretServiceKeychain keyring;
    MCPConnectionManager manager(Clock::system(), keyring);
    MCPCredentialVault& vault = manager.vault();
    ASSERT_TRUE(
        QCoro::waitFor(vault.updateHeaders(QStringLiteral("web"), {QStringLiteral("Authorization")},
                                           {{QStringLiteral("Authorization"), QStringLiteral("Bearer x")}})));
    // Another reader of the keyring sees the item under the server's service.
    QProcess tool;
    // The lookup gives service and account but no schema; attributes left out do not narrow the
    // match.
    tool.start(QStringLiteral("secret-tool"),
               {QStringLiteral("lookup"), QStringLiteral("service"), QStringLiteral("com.tolva.mcp.web"),
                QStringLiteral("account"), MCPCredentialVault::kHeadersAccount});
    ASSERT_TRUE(tool.waitForFinished(test::hangBoundMs()));
    EXPECT_EQ(QJsonDocument::fromJson(tool.readAllStandardOutput()).object(),
              QJsonObject({{"Authorization", "Bearer x"}}));

    // The config carries the header's name without a value. requestHeaders takes the value from
    // the keyring, and nothing connects to this address.
    const MCPServerConfig::Http http{QStringLiteral("http://127.0.0.1:9/mcp"),
                                     {QStringLiteral("Authorization")}};
    EXPECT_EQ(QCoro::waitFor(vault.requestHeaders(QStringLiteral("web"), http)),
              (MCPRequestHeaders{{"Authorization", "Bearer x"}}));
    ASSERT_TRUE(QCoro::waitFor(vault.saveHeaders(QStringLiteral("web"), {})));
    EXPECT_TRUE(QCoro::waitFor(vault.loadHeaders(QStringLiteral("web"))).isEmpty());
}

} // namespace
} // namespace tolva
