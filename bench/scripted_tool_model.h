#pragma once

// A model on the loopback address that works a scripted task: each chat request
// is answered with the next call of `calls` (read a file, edit it, run `true`,
// in turn), counted by the tool results the request carries after its last
// user message, and the request with every result with a short final answer.
// It runs on a thread of its own, so when it sees a request's head and body
// does not depend on the application's event loop, and it notes for each
// request when its head and its whole body arrived and when its answer was
// written.

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tolva::bench {

class ScriptedToolModel {
public:
    using Instant = std::chrono::steady_clock::time_point;

    struct Request {
        // The tool results it carried: the number of the call it asks for next.
        int results = 0;
        Instant head;
        Instant body;
        Instant answered;
    };

    // `answerFor(results)` gives the streamed answer to a request carrying
    // `results` tool results. A server acknowledges what it received after a
    // delay of the kernel's (up to 40 ms on Linux) unless it has something to
    // send; `ackAtOnce` acknowledges every piece at once instead, which shows
    // what a client that sends its request in two pieces waits for.
    ScriptedToolModel(std::function<QByteArray(int results)> answerFor, bool ackAtOnce)
        : answerFor_(std::move(answerFor)), ackAtOnce_(ackAtOnce) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int yes = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 16);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        acceptor_ = std::thread([this] { acceptConnections(); });
    }
    ScriptedToolModel(const ScriptedToolModel&) = delete;
    ScriptedToolModel& operator=(const ScriptedToolModel&) = delete;

    ~ScriptedToolModel() {
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        acceptor_.join();
        std::lock_guard lock(mutex_);
        for (const int connection : connections_) {
            ::shutdown(connection, SHUT_RDWR);
        }
        for (std::thread& worker : workers_) {
            worker.join();
        }
    }

    quint16 port() const { return port_; }

    // The requests seen since the last call, in order.
    std::vector<Request> takeRequests() {
        std::lock_guard lock(mutex_);
        return std::exchange(requests_, {});
    }

private:
    void acceptConnections() {
        while (!stopping_) {
            const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) {
                continue;
            }
            const int yes = 1;
            ::setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
            std::lock_guard lock(mutex_);
            connections_.push_back(connection);
            workers_.emplace_back([this, connection] { serve(connection); });
        }
    }

    // Answers the requests of one kept-alive connection until the peer closes it.
    void serve(int connection) {
        QByteArray received;
        char buffer[64 * 1024];
        for (;;) {
            Request request;
            qsizetype headEnd = -1;
            qint64 length = 0;
            bool haveHead = false;
            while (!haveHead || received.size() < headEnd + 4 + length) {
                const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
                if (got <= 0) {
                    ::close(connection);
                    return;
                }
                received.append(buffer, got);
                if (ackAtOnce_) {
                    // Taken back by the kernel after each receive, so set again each time.
                    const int yes = 1;
                    ::setsockopt(connection, IPPROTO_TCP, TCP_QUICKACK, &yes, sizeof yes);
                }
                if (!haveHead && (headEnd = received.indexOf("\r\n\r\n")) >= 0) {
                    haveHead = true;
                    request.head = std::chrono::steady_clock::now();
                    const QByteArray lower = received.left(headEnd).toLower();
                    const qsizetype field = lower.indexOf("content-length:");
                    if (field >= 0) {
                        const qsizetype end = lower.indexOf("\r\n", field);
                        length = lower.mid(field + 15, end - field - 15).trimmed().toLongLong();
                    }
                }
            }
            request.body = std::chrono::steady_clock::now();
            const QByteArray head = received.left(headEnd);
            const QByteArray body = received.mid(headEnd + 4, length);
            received.remove(0, headEnd + 4 + length);
            QByteArray answer;
            if (head.startsWith("POST")) {
                request.results = resultsAfterLastQuestion(body);
                const QByteArray stream = answerFor_(request.results);
                answer = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nContent-Length: " +
                         QByteArray::number(stream.size()) + "\r\n\r\n" + stream;
            } else {
                answer = "HTTP/1.1 404 Not Found\r\nContent-Length: 2\r\n\r\n{}";
            }
            for (qsizetype sent = 0; sent < answer.size();) {
                const ssize_t wrote =
                    ::send(connection, answer.constData() + sent, answer.size() - sent, MSG_NOSIGNAL);
                if (wrote <= 0) {
                    ::close(connection);
                    return;
                }
                sent += wrote;
            }
            request.answered = std::chrono::steady_clock::now();
            if (head.startsWith("POST")) {
                std::lock_guard lock(mutex_);
                requests_.push_back(request);
            }
        }
    }

    static int resultsAfterLastQuestion(const QByteArray& body) {
        const QJsonArray messages = QJsonDocument::fromJson(body).object().value(u"messages").toArray();
        int results = 0;
        for (const QJsonValue& message : messages) {
            const QString role = message.toObject().value(u"role").toString();
            if (role == u"user") {
                results = 0;
            } else if (role == u"tool") {
                ++results;
            }
        }
        return results;
    }

    const std::function<QByteArray(int)> answerFor_;
    const bool ackAtOnce_;
    int listener_ = -1;
    quint16 port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    std::mutex mutex_;
    std::vector<int> connections_;
    std::vector<std::thread> workers_;
    std::vector<Request> requests_;
};

} // namespace tolva::bench
