#pragma once

#include "os/file_descriptor.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>
#include <sys/types.h>

class QSocketNotifier;

namespace tolva {

// Keeps one running copy per user. The first launch listens on a local socket in
// a folder only its user can enter; a later launch hands its arguments (a tolva://
// URL among them) to that copy and quits without opening a window. The running
// copy answers only connections of its own user, and treats what arrives as
// outside input: size, count and shape are checked before anything is used.
// The socket is the system's own (a stream socket in the file system): a launch
// claims it before any window, and the program's start does not load a network
// library for it.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    enum class Claim {
        // No copy was running: this one listens now.
        primary,
        // A copy was running and took the arguments: quit.
        forwarded,
        // Neither could be done (no private folder, socket error): run on
        // without forwarding, rather than lose the launch.
        standalone,
    };

    static constexpr qsizetype kMaxMessageBytes = 64 * 1024;
    static constexpr qsizetype kMaxArguments = 256;
    static constexpr std::chrono::milliseconds kConnectTimeout{1000};
    static constexpr std::chrono::milliseconds kReplyTimeout{2000};
    // A connection that has not sent a whole request by then is dropped.
    static constexpr std::chrono::milliseconds kRequestTimeout{5000};

    // `folder` holds the socket and its lock file; it is made, mode 0700, when
    // missing, and refused when it is not the user's own private folder.
    explicit SingleInstance(QString folder = defaultFolder(), QObject* parent = nullptr);
    ~SingleInstance() override;

    // $XDG_RUNTIME_DIR/tolva when the runtime folder is the user's private one,
    // else <config folder>/run.
    static QString defaultFolder();
    QString socketPath() const;

    // Call once, before any window opens.
    Claim claim(const QStringList& arguments);

    // One request on the wire: a compact JSON array of texts and a line feed.
    static QByteArray encodeArguments(const QStringList& arguments);
    // The arguments of one request without its line feed; none unless it is a
    // JSON array of at most kMaxArguments texts.
    static std::optional<QStringList> decodeArguments(QByteArrayView request);

Q_SIGNALS:
    // A later launch of the same user forwarded these.
    void argumentsReceived(const QStringList& arguments);

private:
    bool forwardTo(const FileDescriptor& running, const QStringList& arguments);
    bool listen();
    void acceptConnections();
    void serve(FileDescriptor connection);

    // Which file the listening socket is, so that the copy removes its own only.
    struct SocketFile {
        dev_t device = 0;
        ino_t inode = 0;
    };

    const QString folder_;
    FileDescriptor server_;
    SocketFile listening_;
    QSocketNotifier* serverNotifier_ = nullptr;
};

} // namespace tolva
