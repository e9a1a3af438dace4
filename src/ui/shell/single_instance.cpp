#include "ui/shell/single_instance.h"

#include "os/paths.h"
#include "os/tolva_logger.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace tolva {

namespace {

constexpr std::chrono::milliseconds kLockTimeout{3000};
constexpr std::chrono::milliseconds kLockRetryInterval{10};
const QByteArray kAcknowledgement = QByteArrayLiteral("ok\n");

// A folder that this user owns, that is no symbolic link and that nobody else
// may enter.
bool isPrivateFolder(const QString& path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
        return false;
    }
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

// Makes the folder (and its parents) when missing and tightens a folder of our
// own that others may enter; false when the result is still not private.
bool ensurePrivateFolder(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    if (!QFileInfo::exists(path)) {
        QDir().mkpath(QFileInfo(path).path());
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
    }
    struct stat info {};
    if (::lstat(native.constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
        (info.st_mode & 077) != 0) {
        ::chmod(native.constData(), 0700);
    }
    return isPrivateFolder(path);
}

// The user at the other end of a connected local socket.
std::optional<uid_t> peerUser(qintptr descriptor) {
    struct ucred credentials {};
    socklen_t length = sizeof credentials;
    if (descriptor < 0 ||
        ::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
        return std::nullopt;
    }
    return credentials.uid;
}

bool isOwnUser(const QLocalSocket& socket) {
    return peerUser(socket.socketDescriptor()) == ::geteuid();
}

// The lock one launch at a time holds from its look for a running copy to its
// listening: a lock on the file, which the kernel lets go when its holder ends,
// however it ends, so nothing has to be written or synced to disk. The file goes
// when the lock does, so a launch that judges the lock by the file's presence
// (as a QLockFile does) finds none left behind; a launch that was waiting on the
// removed file sees it gone and locks the file that stands there now.
class LaunchLock {
public:
    explicit LaunchLock(QString path) : path_(QFile::encodeName(path)) {}
    ~LaunchLock() {
        if (descriptor_ >= 0) {
            ::unlink(path_.constData());
            ::close(descriptor_);
        }
    }
    LaunchLock(const LaunchLock&) = delete;
    LaunchLock& operator=(const LaunchLock&) = delete;

    bool tryLock(std::chrono::milliseconds timeout) {
        const QDeadlineTimer deadline(timeout);
        while (true) {
            const int descriptor =
                ::open(path_.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR);
            if (descriptor < 0) {
                return false;
            }
            if (!lock(descriptor, deadline)) {
                ::close(descriptor);
                return false;
            }
            if (isAtPath(descriptor)) {
                descriptor_ = descriptor;
                return true;
            }
            ::close(descriptor);
        }
    }

private:
    static bool lock(int descriptor, const QDeadlineTimer& deadline) {
        while (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
            if ((errno != EWOULDBLOCK && errno != EINTR) || deadline.hasExpired()) {
                return false;
            }
            std::this_thread::sleep_for(kLockRetryInterval);
        }
        return true;
    }

    bool isAtPath(int descriptor) const {
        struct stat opened{};
        struct stat named{};
        return ::fstat(descriptor, &opened) == 0 && ::lstat(path_.constData(), &named) == 0 &&
               opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
    }

    const QByteArray path_;
    int descriptor_ = -1;
};

} // namespace

SingleInstance::SingleInstance(QString folder, QObject* parent)
    : QObject(parent), folder_(std::move(folder)) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && isPrivateFolder(runtime)) {
        return QDir::cleanPath(runtime) + QStringLiteral("/tolva");
    }
    return Paths::configDirectory() + QStringLiteral("/run");
}

QString SingleInstance::socketPath() const {
    return folder_ + QStringLiteral("/instance");
}

SingleInstance::Claim SingleInstance::claim(const QStringList& arguments) {
    Q_ASSERT(!server_);
    if (!ensurePrivateFolder(folder_)) {
        qCWarning(TolvaLogger::general) << "No private folder for the instance socket; running without one";
        return Claim::standalone;
    }
    // Two launches at once must not both decide that nobody listens and then
    // remove each other's socket.
    LaunchLock lock(folder_ + QStringLiteral("/instance.lock"));
    if (!lock.tryLock(kLockTimeout)) {
        qCWarning(TolvaLogger::general)
            << "Another launch holds the instance lock; running without forwarding";
        return Claim::standalone;
    }

    QLocalSocket running;
    running.connectToServer(socketPath());
    if (running.waitForConnected(static_cast<int>(kConnectTimeout.count()))) {
        return forwardTo(running, arguments) ? Claim::forwarded : Claim::standalone;
    }
    return listen() ? Claim::primary : Claim::standalone;
}

bool SingleInstance::forwardTo(QLocalSocket& running, const QStringList& arguments) {
    // The folder is private, so only the user (or the superuser) can listen
    // there; the check keeps the arguments from anyone else all the same.
    if (!isOwnUser(running)) {
        qCWarning(TolvaLogger::general) << "The instance socket belongs to another user; not forwarding";
        return false;
    }
    running.write(encodeArguments(arguments));
    const int timeout = static_cast<int>(kReplyTimeout.count());
    running.waitForBytesWritten(timeout);
    QByteArray reply;
    while (!reply.contains('\n') && running.waitForReadyRead(timeout)) {
        reply += running.read(kAcknowledgement.size() - reply.size());
    }
    if (reply != kAcknowledgement) {
        qCWarning(TolvaLogger::general) << "The running copy did not confirm the forwarded launch";
    }
    // The running copy exists either way; a second window would be the worse outcome.
    return true;
}

bool SingleInstance::listen() {
    // Nobody answered, so a socket file left there belongs to a copy that died.
    QLocalServer::removeServer(socketPath());
    auto server = std::make_unique<QLocalServer>(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(socketPath())) {
        qCWarning(TolvaLogger::general) << "Cannot listen on the instance socket; running without forwarding";
        return false;
    }
    server_ = server.release();
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* connection = server_->nextPendingConnection()) {
            serve(connection);
        }
    });
    return true;
}

void SingleInstance::serve(QLocalSocket* connection) {
    connect(connection, &QLocalSocket::disconnected, connection, &QObject::deleteLater);
    if (!isOwnUser(*connection)) {
        qCWarning(TolvaLogger::general) << "Refused a launch request from another user";
        connection->abort();
        connection->deleteLater();
        return;
    }
    QTimer::singleShot(kRequestTimeout, connection, [connection] { connection->abort(); });
    auto received = std::make_shared<QByteArray>();
    connect(connection, &QLocalSocket::readyRead, connection, [this, connection, received] {
        received->append(connection->read(kMaxMessageBytes + 1 - received->size()));
        const qsizetype end = received->indexOf('\n');
        if (end < 0) {
            if (received->size() > kMaxMessageBytes) {
                qCWarning(TolvaLogger::general) << "Dropped an oversized launch request";
                connection->abort();
            }
            return;
        }
        // One request per connection: whatever follows it is not read.
        disconnect(connection, &QLocalSocket::readyRead, nullptr, nullptr);
        const auto arguments = decodeArguments(QByteArrayView(*received).first(end));
        if (!arguments) {
            qCWarning(TolvaLogger::general) << "Dropped a malformed launch request";
            connection->abort();
            return;
        }
        connection->write(kAcknowledgement);
        connection->disconnectFromServer();
        Q_EMIT argumentsReceived(*arguments);
    });
}

QByteArray SingleInstance::encodeArguments(const QStringList& arguments) {
    // Compact JSON escapes line feeds inside texts, so the one after it ends the request.
    return QJsonDocument(QJsonArray::fromStringList(arguments)).toJson(QJsonDocument::Compact) + '\n';
}

std::optional<QStringList> SingleInstance::decodeArguments(QByteArrayView request) {
    if (request.size() > kMaxMessageBytes) {
        return std::nullopt;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(request.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray() ||
        document.array().size() > kMaxArguments) {
        return std::nullopt;
    }
    QStringList arguments;
    for (const QJsonValue& value : document.array()) {
        if (!value.isString()) {
            return std::nullopt;
        }
        arguments.append(value.toString());
    }
    return arguments;
}

} // namespace tolva
