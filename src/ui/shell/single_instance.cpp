#include "ui/shell/single_instance.h"

#include "os/paths.h"
#include "os/tolva_logger.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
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
    struct stat info{};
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
    struct stat info{};
    if (::lstat(native.constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
        (info.st_mode & 077) != 0) {
        ::chmod(native.constData(), 0700);
    }
    return isPrivateFolder(path);
}

// The user at the other end of a connected local socket.
std::optional<uid_t> peerUser(int descriptor) {
    struct ucred credentials{};
    socklen_t length = sizeof credentials;
    if (descriptor < 0 || ::getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
        return std::nullopt;
    }
    return credentials.uid;
}

bool isOwnUser(const FileDescriptor& socket) {
    return peerUser(socket.get()) == ::geteuid();
}

// The address of the socket at `path`; none when the path is too long for one.
std::optional<sockaddr_un> socketAddress(const QByteArray& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.isEmpty() || path.size() >= qsizetype(sizeof address.sun_path)) {
        return std::nullopt;
    }
    std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
    return address;
}

// Every blocking call on the socket, its connect included, gives up after `limit`.
void boundBlockingCalls(const FileDescriptor& socket, std::chrono::milliseconds limit) {
    const timeval time{.tv_sec = limit.count() / 1000, .tv_usec = (limit.count() % 1000) * 1000};
    ::setsockopt(socket.get(), SOL_SOCKET, SO_SNDTIMEO, &time, sizeof time);
    ::setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &time, sizeof time);
}

// A blocking stream socket connected to the one listening at `address`; invalid
// when nothing listens there or it does not take the connection in time.
FileDescriptor connectedSocket(const sockaddr_un& address, std::chrono::milliseconds limit) {
    FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket.isValid()) {
        return {};
    }
    boundBlockingCalls(socket, limit);
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return {};
    }
    return socket;
}

bool sendAll(const FileDescriptor& socket, QByteArrayView bytes) {
    while (!bytes.isEmpty()) {
        // A peer gone away is a failed send, not a signal that ends the program.
        const ssize_t sent = ::send(socket.get(), bytes.data(), std::size_t(bytes.size()), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            return false;
        }
        bytes = bytes.sliced(sent);
    }
    return true;
}

// One later launch's request on its own connection: read up to its line feed
// within kRequestTimeout, acknowledged, and the connection closed. Refused,
// and closed, when it grows past kMaxMessageBytes or is not a request.
class LaunchRequest : public QObject {
public:
    using Received = std::function<void(const QStringList&)>;

    LaunchRequest(FileDescriptor connection, Received received, QObject* parent)
        : QObject(parent), connection_(std::move(connection)), received_(std::move(received)),
          notifier_(connection_.get(), QSocketNotifier::Read, this) {
        connect(&notifier_, &QSocketNotifier::activated, this, &LaunchRequest::read);
        QTimer::singleShot(SingleInstance::kRequestTimeout, this, &LaunchRequest::close);
    }

private:
    void read() {
        char buffer[4096];
        while (connection_.isValid()) {
            const qsizetype room = SingleInstance::kMaxMessageBytes + 1 - bytes_.size();
            const ssize_t count =
                ::recv(connection_.get(), buffer, std::min(sizeof buffer, std::size_t(room)), 0);
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                return;
            }
            if (count <= 0) {
                // Gone, or failed, before a whole request.
                close();
                return;
            }
            bytes_.append(buffer, count);
            if (const qsizetype end = bytes_.indexOf('\n'); end >= 0) {
                answer(end);
                return;
            }
            if (bytes_.size() > SingleInstance::kMaxMessageBytes) {
                qCWarning(TolvaLogger::general) << "Dropped an oversized launch request";
                close();
                return;
            }
        }
    }

    // One request per connection: whatever follows it is not read.
    void answer(qsizetype end) {
        const auto arguments = SingleInstance::decodeArguments(QByteArrayView(bytes_).first(end));
        if (!arguments) {
            qCWarning(TolvaLogger::general) << "Dropped a malformed launch request";
            close();
            return;
        }
        sendAll(connection_, kAcknowledgement);
        close();
        received_(*arguments);
    }

    void close() {
        notifier_.setEnabled(false);
        connection_.reset();
        deleteLater();
    }

    FileDescriptor connection_;
    Received received_;
    QSocketNotifier notifier_;
    QByteArray bytes_;
};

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

SingleInstance::~SingleInstance() {
    if (!server_.isValid()) {
        return;
    }
    delete serverNotifier_;
    // Only the socket this copy made: a later copy may have taken the path over.
    const QByteArray path = QFile::encodeName(socketPath());
    struct stat named{};
    if (::lstat(path.constData(), &named) == 0 && named.st_dev == listening_.device &&
        named.st_ino == listening_.inode) {
        ::unlink(path.constData());
    }
}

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
    Q_ASSERT(!server_.isValid());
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

    const QByteArray path = QFile::encodeName(socketPath());
    if (const auto address = socketAddress(path)) {
        if (const FileDescriptor running = connectedSocket(*address, kConnectTimeout); running.isValid()) {
            return forwardTo(running, arguments) ? Claim::forwarded : Claim::standalone;
        }
    }
    return listen() ? Claim::primary : Claim::standalone;
}

bool SingleInstance::forwardTo(const FileDescriptor& running, const QStringList& arguments) {
    // The folder is private, so only the user (or the superuser) can listen
    // there; the check keeps the arguments from anyone else all the same.
    if (!isOwnUser(running)) {
        qCWarning(TolvaLogger::general) << "The instance socket belongs to another user; not forwarding";
        return false;
    }
    boundBlockingCalls(running, kReplyTimeout);
    QByteArray reply;
    if (sendAll(running, encodeArguments(arguments))) {
        char buffer[8];
        while (!reply.contains('\n') && reply.size() < kAcknowledgement.size()) {
            const ssize_t count =
                ::recv(running.get(), buffer, std::size_t(kAcknowledgement.size() - reply.size()), 0);
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count <= 0) {
                break;
            }
            reply.append(buffer, count);
        }
    }
    if (reply != kAcknowledgement) {
        qCWarning(TolvaLogger::general) << "The running copy did not confirm the forwarded launch";
    }
    // The running copy exists either way; a second window would be the worse outcome.
    return true;
}

bool SingleInstance::listen() {
    const QByteArray path = QFile::encodeName(socketPath());
    const auto address = socketAddress(path);
    if (!address) {
        qCWarning(TolvaLogger::general)
            << "The instance socket's path is too long; running without forwarding";
        return false;
    }
    // Nobody answered, so a socket file left there belongs to a copy that died.
    ::unlink(path.constData());
    FileDescriptor server(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    struct stat made{};
    const bool bound = server.isValid() && ::bind(server.get(), reinterpret_cast<const sockaddr*>(&*address),
                                                  sizeof *address) == 0;
    // The folder is private already; the socket is the user's alone all the same.
    if (!bound || ::chmod(path.constData(), S_IRUSR | S_IWUSR) != 0 ||
        ::lstat(path.constData(), &made) != 0 || ::listen(server.get(), SOMAXCONN) != 0) {
        if (bound) {
            ::unlink(path.constData());
        }
        qCWarning(TolvaLogger::general) << "Cannot listen on the instance socket; running without forwarding";
        return false;
    }
    server_ = std::move(server);
    listening_ = {.device = made.st_dev, .inode = made.st_ino};
    serverNotifier_ = new QSocketNotifier(server_.get(), QSocketNotifier::Read, this);
    connect(serverNotifier_, &QSocketNotifier::activated, this, &SingleInstance::acceptConnections);
    return true;
}

void SingleInstance::acceptConnections() {
    while (true) {
        FileDescriptor connection(::accept4(server_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (connection.isValid()) {
            serve(std::move(connection));
        } else if (errno != EINTR && errno != ECONNABORTED) {
            return;
        }
    }
}

void SingleInstance::serve(FileDescriptor connection) {
    if (!isOwnUser(connection)) {
        qCWarning(TolvaLogger::general) << "Refused a launch request from another user";
        return;
    }
    new LaunchRequest(
        std::move(connection), [this](const QStringList& arguments) { Q_EMIT argumentsReceived(arguments); },
        this);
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

#include "moc_single_instance.cpp"
