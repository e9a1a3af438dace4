#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>

namespace tolva {

// Whether `name` is an HTTP token, as a field name must be.
bool isHttpToken(QByteArrayView name);

// Reads one HTTP/1.1 answer as its bytes come off the connection, in pieces of
// any size: the head (interim 1xx heads are skipped), then the body by its
// framing (chunked, a Content-Length, or up to the peer's close), handing out
// the body's bytes as they are decoded. Nothing past the answer's end is taken.
class HttpResponseReader {
public:
    using Fields = QList<QPair<QByteArray, QByteArray>>;

    struct Head {
        int status = 0;
        QByteArray reason;
        // The fields as sent, in order; names as the peer spelled them.
        Fields fields;
        bool http10 = false;

        // The values of every field called `name` (any case), joined by ", ".
        QByteArray value(QByteArrayView name) const;
    };

    enum class State {
        head,      // the head is not complete yet
        body,      // the head is in; body bytes may follow
        ended,     // the whole answer is in
        malformed, // the peer broke the protocol
        cut,       // the connection closed before the answer's end
    };

    // The longest head taken, and the longest line of a chunked body's framing.
    static constexpr qsizetype maxHeadSize = 64 * 1024;
    static constexpr qsizetype maxFramingLineSize = 4 * 1024;

    // Takes the next bytes from the connection and appends the body's bytes
    // among them to `body`; returns how many of `bytes` belonged to the answer.
    // Ends at the answer's end or at a fault, taking nothing more after that.
    qsizetype feed(QByteArrayView bytes, QByteArray& body);

    // The peer closed the connection: ends a body that runs to the close, and
    // marks any other unfinished answer cut.
    void peerClosed();

    State state() const { return state_; }
    bool hasHead() const { return state_ != State::head && head_.status != 0; }
    const Head& head() const { return head_; }

    // Whether the connection may carry the next request once this answer ended.
    bool connectionReusable() const { return state_ == State::ended && reusable_; }

private:
    enum class Step { head, lengthBody, chunkSize, chunkData, chunkDataEnd, trailers, untilClose };

    qsizetype takeHead(QByteArrayView bytes);
    // Decides the body's framing from the head just read.
    void beginBody();
    qsizetype takeFramingLine(QByteArrayView bytes, QByteArray& line, bool& complete);
    void chunkSizeRead(const QByteArray& line);
    void markMalformed() { state_ = State::malformed; }
    void markEnded() { state_ = State::ended; }

    State state_ = State::head;
    Step step_ = Step::head;
    Head head_;
    QByteArray pending_;
    qint64 remaining_ = 0;
    bool reusable_ = true;
};

} // namespace tolva
