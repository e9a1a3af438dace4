#include "support/event_wait.h"
#include "support/fake_program.h"
#include "tools/exec/developer_tool_harness.h"
#include "tools/exec/network_probe_tools.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

namespace tolva {
namespace {

using test::DeveloperToolHarness;
using test::FakeProgram;

// A loopback port that nothing listens on (bound, then let go).
quint16 closedPort() {
    QTcpServer server;
    EXPECT_TRUE(server.listen(QHostAddress::LocalHost));
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

const QString kHostileHosts[] = {"127.0.0.1; touch pwned", "$(touch pwned)", "`touch pwned`", "it's",
                                 "-e/bin/sh"};

TEST(PortScan, ListenersAnswerOpenAndOtherPortsClosedInTheirOrder) {
    DeveloperToolHarness tools;
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
    const quint16 open = listener.serverPort();
    const quint16 closed = closedPort();
    EXPECT_EQ(tools.call("port_scan", {{"host", "127.0.0.1"}, {"ports", QJsonArray{closed, open}}}),
              QStringLiteral("%1: closed\n%2: open\n").arg(closed).arg(open));
    EXPECT_EQ(tools.call("port_scan", {{"host", "127.0.0.1"}, {"port", open}}),
              QStringLiteral("%1: open\n").arg(open));
    EXPECT_EQ(tools.call("port_scan", {{"host", "127.0.0.1"}, {"ports", QJsonArray{}}}),
              "(no output, exit code: 0)");
    EXPECT_EQ(tools.call("port_scan", {{"ports", QJsonArray{open}}}), "Error: missing 'host' parameter");
}

TEST(PortScan, ThePortsComeFromPortsElsePortElseTheDefaultList) {
    DeveloperToolHarness tools;
    const FakeProgram nc("nc", "exit 1");
    const QString defaults = "22: closed\n80: closed\n443: closed\n3000: closed\n5432: closed\n6379: closed\n"
                             "8080: closed\n8443: closed\n9090: closed\n";
    const struct {
        QJsonObject arguments;
        QString answer;
    } cases[] = {
        {{{"host", "h"}}, defaults},
        // A "ports" of another kind counts as absent, so "port" is probed.
        {{{"host", "h"}, {"ports", "22,80"}, {"port", 7}}, "7: closed\n"},
        {{{"host", "h"}, {"ports", QJsonArray{22, "80"}}, {"port", 7}}, "7: closed\n"},
        {{{"host", "h"}, {"ports", QJsonArray{22.5}}, {"port", 7}}, "7: closed\n"},
        {{{"host", "h"}, {"ports", QJsonArray{70000, 1}}, {"port", 7}}, "70000: closed\n1: closed\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tools.call("port_scan", c.arguments), c.answer)
            << QJsonDocument(c.arguments).toJson(QJsonDocument::Compact).toStdString();
    }
    // The host follows "--", one operand whatever it holds.
    for (const QString& host : kHostileHosts) {
        tools.call("port_scan", {{"host", host}, {"port", 5}});
        EXPECT_EQ(nc.invocations().last().arguments, (QStringList{"-z", "-w", "1", "--", host, "5"}));
    }
    EXPECT_FALSE(tools.exists("pwned"));
    const struct {
        qsizetype ports;
        int seconds;
    } timeouts[] = {{0, 5}, {1, 7}, {9, 23}, {12, 29}, {13, 30}, {20, 30}};
    for (const auto& t : timeouts) {
        EXPECT_EQ(PortScanExecutor::timeoutSeconds(t.ports), t.seconds) << t.ports;
    }
}

// openssl s_server on loopback with a fresh self-signed certificate.
class SslCheck : public testing::Test {
protected:
    void SetUp() override {
        QProcess request;
        request.setStandardInputFile(QProcess::nullDevice());
        request.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                                  "/CN=tolva.test/O=Tolva Tests", "-keyout", tools.path("key.pem"), "-out",
                                  tools.path("cert.pem")});
        ASSERT_TRUE(request.waitForFinished(test::hangBoundMs()));
        ASSERT_EQ(request.exitCode(), 0) << request.readAllStandardError().toStdString();
        port = closedPort();
        server.setProgram("openssl");
        server.setArguments({"s_server", "-quiet", "-accept", QStringLiteral("127.0.0.1:%1").arg(port),
                             "-cert", tools.path("cert.pem"), "-key", tools.path("key.pem")});
        server.setStandardOutputFile(QProcess::nullDevice());
        server.setStandardErrorFile(QProcess::nullDevice());
        server.start();
        ASSERT_TRUE(server.waitForStarted(test::hangBoundMs()));
        // Ready once it accepts a connection.
        for (int tries = 0; tries < 200; ++tries) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, port);
            if (probe.waitForConnected(100)) {
                return;
            }
            QThread::msleep(50);
        }
        FAIL() << "s_server did not start";
    }
    void TearDown() override {
        server.kill();
        server.waitForFinished();
    }

    DeveloperToolHarness tools;
    QProcess server;
    quint16 port = 0;
};

TEST_F(SslCheck, TheCertificateIsShownAsOpensslPrintsIt) {
    const QString expected = test::programOutput(
        "openssl", {"x509", "-noout", "-dates", "-subject", "-issuer", "-in", tools.path("cert.pem")});
    ASSERT_TRUE(expected.contains("subject=")) << expected.toStdString();
    EXPECT_EQ(tools.call("ssl_check", {{"host", "127.0.0.1"}, {"port", port}}), expected);
    EXPECT_EQ(tools.call("ssl_check", {{"hostname", "127.0.0.1"}, {"port", port}}), expected);

    const QString failed = QStringLiteral("Error: could not connect or openssl not available\n");
    EXPECT_EQ(tools.call("ssl_check", {{"host", "127.0.0.1"}, {"port", closedPort()}}), failed);
    EXPECT_EQ(tools.call("ssl_check", {{"port", port}}), "Error: missing 'host' parameter");
}

// The two openssl runs of one check start together, so they are told apart by
// their command.
TEST(SslCheckVector, TheHostIsOneOperandAndTheServerName) {
    DeveloperToolHarness tools;
    const FakeProgram openssl("openssl", "exit 1");
    const auto clientVector = [&openssl] {
        const QList<FakeProgram::Invocation> runs = openssl.invocations();
        for (qsizetype i = runs.size() - 1; i >= 0; --i) {
            if (runs[i].arguments.value(0) == u"s_client") {
                return runs[i].arguments;
            }
        }
        return QStringList();
    };
    for (const QString& host : kHostileHosts) {
        EXPECT_EQ(tools.call("ssl_check", {{"host", host}, {"port", "8443"}}),
                  "Error: could not connect or openssl not available\n");
        EXPECT_EQ(clientVector(), (QStringList{"s_client", "-connect", host + ":443", "-servername", host}));
    }
    tools.call("ssl_check", {{"hostname", "example.invalid"}, {"port", 8443}});
    EXPECT_EQ(clientVector(), (QStringList{"s_client", "-connect", "example.invalid:8443", "-servername",
                                           "example.invalid"}));
    EXPECT_FALSE(tools.exists("pwned"));
}

} // namespace
} // namespace tolva
