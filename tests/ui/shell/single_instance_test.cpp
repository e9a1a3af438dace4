/*
 * Checks how launches that share one folder agree on a single running copy: the first becomes
 * primary and listens on a local socket, and a later one hands over its arguments and is told they
 * were forwarded. A claim depends on the folder, the lock file and the socket, and the tests
 * disturb these in turn with a link, open permissions, a held lock, a dead socket and malformed
 * messages. The message itself, a JSON array of texts ended by a newline, is tested apart. Each
 * fixture test has a temporary root of its own, so sockets and locks never meet.
 */
#include "support/event_wait.h"
#include "ui/shell/single_instance.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace tolva {
namespace {

class SingleInstanceTest : public ::testing::Test {
protected:
    // Names the folder without making it, so a test can leave that to claim() or put a folder or a
    // link there first.
    QString folder() const { return root.filePath(QStringLiteral("run")); }

    // A later launch, on a thread of its own: it blocks on the socket while the
    // running copy needs this thread's event loop to answer.
    SingleInstance::Claim launchAgain(const QStringList& arguments) {
        // Starts as a result that no caller expects from a second launch, so a thread that never
        // assigned it can't pass for a forwarded one.
        SingleInstance::Claim claim = SingleInstance::Claim::standalone;
        std::unique_ptr<QThread> launch(
            QThread::create([&] { claim = SingleInstance(folder()).claim(arguments); }));
        launch->start();
        // wait(10) gives up after 10 ms, so this thread switches between waiting and handling
        // events. Once it returns true the thread has ended, and claim can be read without a race.
        while (!launch->wait(10)) {
            QCoreApplication::processEvents();
        }
        return claim;
    }

    QTemporaryDir root;
};

TEST_F(SingleInstanceTest, ASecondLaunchForwardsItsArgumentsToTheRunningCopy) {
    SingleInstance running(folder());
    QSignalSpy received(&running, &SingleInstance::argumentsReceived);
    ASSERT_EQ(running.claim({}), SingleInstance::Claim::primary);
    EXPECT_EQ(QFile::permissions(folder()) & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther), 0);

    // The %0A must arrive still encoded, while the real line break must survive a format in which
    // a newline ends the message.
    const QStringList arguments{QStringLiteral("tolva://ask?text=two%0Alines"),
                                QStringLiteral("line\nbreak")};
    EXPECT_EQ(launchAgain(arguments), SingleInstance::Claim::forwarded);

    // The signal may already have come while launchAgain() handled events. Waiting without looking
    // at the count first would then wait for a second one that never comes.
    ASSERT_TRUE(received.count() == 1 || received.wait(test::hangBoundMs()));
    EXPECT_EQ(received.at(0).at(0).toStringList(), arguments);
}

TEST_F(SingleInstanceTest, ASocketLeftByACopyThatDiedIsTakenOver) {
    ASSERT_TRUE(QDir().mkpath(folder()));
    QFile::setPermissions(folder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // A socket bound and never unlinked, as a copy that crashed leaves it.
    const QByteArray path = QFile::encodeName(SingleInstance(folder()).socketPath());
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // Zeroed first, because the path is copied in without its terminating null byte.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), path.size());
    ASSERT_EQ(::bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(descriptor);
    // Closing a Unix socket doesn't remove its name from the file system, so the file is still
    // there with nobody listening.
    ASSERT_TRUE(QFileInfo::exists(QFile::decodeName(path)));

    SingleInstance relaunched(folder());
    EXPECT_EQ(relaunched.claim({}), SingleInstance::Claim::primary);
}

TEST_F(SingleInstanceTest, ALaunchWaitsForTheLockOfAnotherAndTakesItOnceLetGo) {
    ASSERT_TRUE(QDir().mkpath(folder()));
    QFile::setPermissions(folder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Another launch between its look for a running copy and its listening.
    const QByteArray lockPath = QFile::encodeName(folder() + QStringLiteral("/instance.lock"));
    const int held = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    // flock belongs to the open file, not to the process, so this lock also holds off a claim made
    // in this same process.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    constexpr int kHeldForMs = 300;
    std::atomic<bool> released = false;
    std::unique_ptr<QThread> release(QThread::create([held, lockPath, &released] {
        QThread::msleep(kHeldForMs);
        ::unlink(lockPath.constData());
        // Set before the close, because closing the descriptor drops the lock and a waiting claim
        // may go on at once.
        released = true;
        ::close(held);
    }));
    release->start();

    SingleInstance launched(folder());
    EXPECT_EQ(launched.claim({}), SingleInstance::Claim::primary);
    EXPECT_TRUE(released) << "the claim did not wait for the lock";
    release->wait();
    // Nothing is left that could look like a lock still held.
    EXPECT_FALSE(QFileInfo::exists(QFile::decodeName(lockPath)));
}

TEST_F(SingleInstanceTest, AFolderOthersCouldReachIsRefused) {
    // A symbolic link could lead anywhere, someone else's folder included.
    const QString target = root.filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(target));
    // The target is an ordinary folder made by this test, so it is the link alone that gets the
    // claim refused.
    ASSERT_TRUE(QFile::link(target, folder()));
    EXPECT_EQ(SingleInstance(folder()).claim({}), SingleInstance::Claim::standalone);
}

TEST_F(SingleInstanceTest, AnOpenFolderOfOurOwnIsMadePrivateFirst) {
    ASSERT_TRUE(QDir().mkpath(folder()));
    QFile::setPermissions(folder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                        QFile::ReadOther | QFile::ExeOther);
    SingleInstance running(folder());
    EXPECT_EQ(running.claim({}), SingleInstance::Claim::primary);
    EXPECT_EQ(QFile::permissions(folder()) & (QFile::ReadOther | QFile::ExeOther), 0);
}

TEST_F(SingleInstanceTest, MalformedOrOversizedRequestsAreDroppedWithoutAnEffect) {
    SingleInstance running(folder());
    QSignalSpy received(&running, &SingleInstance::argumentsReceived);
    ASSERT_EQ(running.claim({}), SingleInstance::Claim::primary);

    // In order: no JSON, an object in place of an array, a number among the texts, and a
    // well-formed array that is too long. The last has kMaxMessageBytes letters plus four bytes of
    // brackets and quotes, so it is over the limit even without its newline.
    const QByteArray requests[] = {
        "not json\n",
        "{\"arguments\":[]}\n",
        "[\"a\",7]\n",
        QByteArray("[\"") + QByteArray(SingleInstance::kMaxMessageBytes, 'x') + "\"]\n",
    };
    for (const QByteArray& request : requests) {
        QLocalSocket client;
        client.connectToServer(running.socketPath());
        ASSERT_TRUE(client.waitForConnected(1000));
        client.write(request);
        client.flush();
        // The running copy closes the connection without an answer.
        QSignalSpy closed(&client, &QLocalSocket::disconnected);
        // The running copy lives on this thread too, so this wait also runs the event loop in
        // which it reads and refuses the request.
        EXPECT_TRUE(closed.wait(test::hangBoundMs())) << request.left(40).toStdString();
        EXPECT_TRUE(client.readAll().isEmpty());
    }
    EXPECT_EQ(received.count(), 0);
}

TEST(SingleInstanceWire, DecodesOnlyAnArrayOfTexts) {
    // An empty text must not be lost, and the line break has to be escaped, since the message may
    // hold just the one newline that ends it.
    const QStringList arguments{QStringLiteral("tolva://ask?text=hi"), QString(),
                                QStringLiteral("ünï\ncode")};
    QByteArray encoded = SingleInstance::encodeArguments(arguments);
    ASSERT_TRUE(encoded.endsWith('\n'));
    EXPECT_EQ(encoded.count('\n'), 1);
    encoded.chop(1);
    EXPECT_EQ(SingleInstance::decodeArguments(encoded), arguments);

    QByteArray tooMany = "[";
    // Running up to and including kMaxArguments gives one entry more than is allowed.
    for (qsizetype i = 0; i <= SingleInstance::kMaxArguments; ++i) {
        tooMany += i == 0 ? "\"a\"" : ",\"a\"";
    }
    tooMany += "]";
    for (const QByteArray& bad :
         {QByteArray("\"a\""), QByteArray("[null]"), QByteArray("[[\"a\"]]"), tooMany}) {
        EXPECT_FALSE(SingleInstance::decodeArguments(bad)) << bad.left(30).toStdString();
    }
}

} // namespace
} // namespace tolva
