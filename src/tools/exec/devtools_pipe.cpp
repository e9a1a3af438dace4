/*
 * Talks to a browser over two pipe descriptors in JSON messages that each end with a zero byte.
 * Commands are written at once under a fresh id; replies and events are gathered by readAvailable
 * into one shared list, from which call() and event() take what they wait for. Both look in that
 * list before they suspend, and the received signal wakes them to look again. Once closed_ is set,
 * no new wait begins.
 */
#include "tools/exec/devtools_pipe.h"

#include <QCoroSignal>
#include <QJsonDocument>
#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace tolva {

namespace {

// A message this size is no reply to anything asked here.
constexpr qsizetype kLargestMessage = 64 * 1024 * 1024;

// A deadline already past gives 0, not a negative duration. The cast truncates, so less than a
// millisecond left also counts as none.
std::chrono::milliseconds remaining(DevToolsPipe::Deadline deadline) {
    return std::max(std::chrono::milliseconds(0), std::chrono::duration_cast<std::chrono::milliseconds>(
                                                      deadline - std::chrono::steady_clock::now()));
}

} // namespace

// The object owns both descriptors and closes them when destroyed. Replies must not block, because
// readAvailable reads until nothing is left and its last read would otherwise hold up the event
// loop.
DevToolsPipe::DevToolsPipe(int commands, int replies) : commands_(commands), replies_(replies) {
    ::fcntl(replies_, F_SETFL, ::fcntl(replies_, F_GETFL) | O_NONBLOCK);
    notifier_ = std::make_unique<QSocketNotifier>(replies_, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &DevToolsPipe::readAvailable);
}

DevToolsPipe::~DevToolsPipe() {
    // The notifier goes first, so that it never watches a descriptor that is closed or already
    // reused.
    notifier_.reset();
    ::close(commands_);
    ::close(replies_);
}

int DevToolsPipe::write(const QString& method, const QJsonObject& params,
                        const std::optional<QString>& session) {
    // The id is returned even when writing fails. call() then finds closed_ set at its next wait
    // and gives up, so the failure needs no separate result.
    const int id = nextId_++;
    QJsonObject message{{QStringLiteral("id"), id}, {QStringLiteral("method"), method}};
    if (!params.isEmpty()) {
        message.insert(QStringLiteral("params"), params);
    }
    if (session) {
        message.insert(QStringLiteral("sessionId"), *session);
    }
    // The zero byte marks the end of the message. Compact JSON escapes control characters, so none
    // can occur inside it.
    const QByteArray bytes = QJsonDocument(message).toJson(QJsonDocument::Compact) + '\0';
    // The browser reads its commands as they come, so a blocking write ends soon;
    // one it stopped reading ends with its process, which closes the pipe.
    qsizetype written = 0;
    while (written < bytes.size()) {
        // A pipe may accept only part of the bytes, so the loop goes on from `written`.
        const ssize_t count =
            ::write(commands_, bytes.constData() + written, std::size_t(bytes.size() - written));
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            closed_ = true;
            break;
        }
        written += count;
    }
    return id;
}

void DevToolsPipe::send(const QString& method, const QJsonObject& params) {
    write(method, params, std::nullopt);
}

void DevToolsPipe::close() {
    closed_ = true;
    // Waiting coroutines wake, look through the messages once more and then stop at closed_
    // instead of sitting out their deadlines.
    Q_EMIT received();
}

void DevToolsPipe::readAvailable() {
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(replies_, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            break;
        }
        pending_.append(buffer, count);
    }
    qsizetype end = 0;
    // One read can bring several messages or part of one. Complete ones are split off here, and an
    // unfinished tail stays in pending_ for the next call. Text that is not a JSON object parses
    // to an empty one and is dropped.
    while ((end = pending_.indexOf('\0')) >= 0) {
        const QJsonObject message = QJsonDocument::fromJson(pending_.first(end)).object();
        pending_.remove(0, end + 1);
        if (!message.isEmpty()) {
            messages_.append(message);
        }
    }
    // Checked after the split, so the limit applies to a single unfinished message and not to many
    // small ones that arrived together.
    if (pending_.size() > kLargestMessage) {
        pending_.clear();
        closed_ = true;
    }
    Q_EMIT received();
}

// Takes the oldest match and leaves the rest in order, so a waiter does not lose messages meant
// for another.
template<typename Matches> std::optional<QJsonObject> DevToolsPipe::take(Matches matches) {
    for (qsizetype i = 0; i < messages_.size(); ++i) {
        if (matches(messages_.at(i))) {
            return messages_.takeAt(i);
        }
    }
    return std::nullopt;
}

// True means only that something arrived, not that it matches, so callers search again. The
// deadline is a fixed point in time, so unrelated messages do not extend the wait.
QCoro::Task<bool> DevToolsPipe::waitForMore(Deadline deadline) {
    if (closed_ || remaining(deadline).count() == 0) {
        co_return false;
    }
    const auto more = co_await qCoro(this, &DevToolsPipe::received, remaining(deadline));
    co_return more.has_value();
}

// The parameters are taken by value because the coroutine's frame must own them across its
// suspensions.
QCoro::Task<std::expected<QJsonObject, QString>>
DevToolsPipe::call(QString method, QJsonObject params, std::optional<QString> session, Deadline deadline) {
    const int id = write(method, params, session);
    for (;;) {
        if (const std::optional<QJsonObject> reply =
                take([id](const QJsonObject& message) { return message.value(u"id").toInt() == id; })) {
            const QJsonObject error = reply->value(u"error").toObject();
            if (!error.isEmpty()) {
                co_return std::unexpected(error.value(u"message").toString());
            }
            // A reply without a result, as for a command that returns nothing, gives an empty
            // object and counts as success.
            co_return reply->value(u"result").toObject();
        }
        QCoro::Task<bool> waiting = waitForMore(deadline);
        if (!co_await waiting) {
            co_return std::unexpected(QStringLiteral("the browser did not answer %1 in time").arg(method));
        }
    }
}

// An event that came before this call and was not yet taken answers at once. Taking it removes it,
// so a second wait needs a new event. An empty session matches messages without a sessionId.
QCoro::Task<bool> DevToolsPipe::event(QString method, QString session, Deadline deadline) {
    for (;;) {
        if (take([&](const QJsonObject& message) {
                return message.value(u"method").toString() == method &&
                       message.value(u"sessionId").toString() == session;
            })) {
            co_return true;
        }
        QCoro::Task<bool> waiting = waitForMore(deadline);
        if (!co_await waiting) {
            co_return false;
        }
    }
}

} // namespace tolva

#include "moc_devtools_pipe.cpp"
