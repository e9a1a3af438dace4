// The network of a confined run: its loopback and what it binds are its own,
// this computer's services (on the loopback and on each of its addresses)
// answer it not, and the internet does only under the setting that gives it.

#include "os/user_defaults.h"
#include "sandbox/sandbox.h"
#include "support/event_wait.h"
#include "support/temporary_home.h"
#include "tools/exec/process_runner.h"

#include <QCoroTask>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

namespace tolva {
namespace {

class ConfinedNetworkTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(CommandConfinement::shared().isolates()) << "a sandbox can be made here";
        ASSERT_TRUE(listener.listen(QHostAddress::Any)) << "a service of this computer's";
        QObject::connect(&listener, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* connection = listener.nextPendingConnection()) {
                ++answered;
                connection->deleteLater();
            }
        });
    }

    QString run(const QString& line) {
        return QCoro::waitFor(ProcessRunner().confinedTo(project).runShellCommand(line, project, 60));
    }

    // This computer's addresses, its loopback first.
    static QStringList addresses() {
        QStringList found{QStringLiteral("127.0.0.1")};
        for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
            if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback()) {
                found.append(address.toString());
            }
        }
        return found;
    }

    test::TemporaryHome home;
    QString project = QFileInfo(home.folder(QStringLiteral("project"))).canonicalFilePath();
    QTcpServer listener;
    int answered = 0;
};

// Each attempt is a bash connection to a service of this computer's, which
// says "reached" where it got through; the listener's count must not move.
TEST_F(ConfinedNetworkTest, ThisComputersServicesAnswerNoConfinedRun) {
    const QString port = QString::number(listener.serverPort());
    for (const QString& address : addresses() + QStringList{QStringLiteral("10.0.2.2")}) {
        SCOPED_TRACE(address.toStdString());
        const QString answer =
            run(QStringLiteral("timeout 5 bash -c 'exec 3<>/dev/tcp/%1/%2' 2>/dev/null && echo reached; "
                               "echo tried")
                    .arg(address, port));
        EXPECT_TRUE(answer.contains(QStringLiteral("tried"))) << answer.toStdString();
        EXPECT_FALSE(answer.contains(QStringLiteral("reached"))) << answer.toStdString();
    }
    // Nor does the kernel list this computer's sockets to it.
    const QString listed = run(QStringLiteral("cat /proc/net/tcp /proc/net/tcp6"));
    EXPECT_FALSE(
        listed.contains(QStringLiteral(":%1 ").arg(listener.serverPort(), 4, 16, QChar(u'0')).toUpper()))
        << listed.toStdString();
    QCoreApplication::processEvents();
    EXPECT_EQ(answered, 0);
}

// What a run binds stays in its namespace: its own loopback serves it, and
// this computer never sees the port taken.
TEST_F(ConfinedNetworkTest, WhatARunBindsStaysInIt) {
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const QString free = QString::number(probe.serverPort());
    probe.close();
    const QString answer = run(QStringLiteral("python3 -c '\n"
                                              "import socket\n"
                                              "s = socket.socket(); s.bind((\"127.0.0.1\", %1)); s.listen()\n"
                                              "c = socket.create_connection((\"127.0.0.1\", %1))\n"
                                              "print(\"served itself\")'")
                                   .arg(free));
    EXPECT_TRUE(answer.startsWith(QStringLiteral("served itself"))) << answer.toStdString();
    QTcpServer again;
    EXPECT_TRUE(again.listen(QHostAddress::LocalHost, probe.serverPort())) << "the port was never taken here";
}

// "none" leaves the run its loopback alone; the internet is the default.
TEST_F(ConfinedNetworkTest, TheSettingNoneLeavesTheRunNoInternet) {
    const QString reach =
        QStringLiteral("timeout 10 bash -c 'exec 3<>/dev/tcp/registry.npmjs.org/443' 2>/dev/null && echo "
                       "reached; echo tried");
    EXPECT_TRUE(run(reach).contains(QStringLiteral("reached"))) << "the internet is given by default";
    UserDefaults defaults{home.file(QStringLiteral("defaults.json"))};
    defaults.set(CommandConfinement::kNetworkSettingKey.toString(),
                 CommandConfinement::networkValue(ConfinedNetwork::none));
    CommandConfinement confinement(defaults);
    CommandConfinement::replaceShared(&confinement);
    const auto restore = qScopeGuard([] { CommandConfinement::replaceShared(nullptr); });
    EXPECT_EQ(confinement.network(), ConfinedNetwork::none);
    const QString none = run(reach);
    EXPECT_TRUE(none.contains(QStringLiteral("tried"))) << none.toStdString();
    EXPECT_FALSE(none.contains(QStringLiteral("reached"))) << none.toStdString();
}

// Where the network's namespace cannot be made, the approval says so.
TEST_F(ConfinedNetworkTest, WithoutItsOwnNetworkTheApprovalSaysSo) {
    UserDefaults defaults{home.file(QStringLiteral("defaults.json"))};
    CommandConfinement refused(defaults, &CommandConfinement::probeLandlock,
                               &CommandConfinement::probeIsolation, [](ConfinedNetwork) {
                                   return std::expected<void, QString>(
                                       std::unexpected(QStringLiteral("network namespaces are refused")));
                               });
    EXPECT_EQ(refused.gaps(),
              QStringList{QStringLiteral("runs without network isolation: network namespaces are refused")});
    EXPECT_TRUE(refused.approvalNote().contains(QStringLiteral("runs without network isolation")))
        << refused.approvalNote().toStdString();
}

} // namespace
} // namespace tolva
