/*
 * Parses one HTTP/1.x answer from pieces of any size, cut at any byte. feed() loops over the bytes
 * by step_: the head is gathered first, beginBody() then picks the body's framing from the status
 * and fields, and the body bytes are appended to the caller's buffer without that framing. Between
 * calls pending_ holds an unfinished head or framing line, and remaining_ the bytes still due of
 * the body or chunk. A body with neither length nor chunks ends only through peerClosed().
 */
#include "providers/http_response_reader.h"

#include <QByteArrayList>
#include <algorithm>
#include <optional>

namespace tolva {

namespace {

// True for empty text too, so callers rule that out themselves. It backs up Qt's number parsing,
// which also takes signs and surrounding white space: "+20" is no status code.
bool allDigits(QByteArrayView text, int base) {
    return std::all_of(text.begin(), text.end(), [base](char c) {
        return (c >= '0' && c <= '9') || (base == 16 && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
    });
}

// Where the head ends (just past its blank line) in `text`, searching from `from`.
qsizetype headEnd(const QByteArray& text, qsizetype from) {
    for (qsizetype i = std::max<qsizetype>(from, 0); i < text.size(); ++i) {
        if (text[i] != '\n') {
            continue;
        }
        if (i >= 1 && text[i - 1] == '\n') {
            return i + 1;
        }
        if (i >= 2 && text[i - 1] == '\r' && text[i - 2] == '\n') {
            return i + 1;
        }
    }
    return -1;
}

QByteArray withoutCarriageReturn(QByteArray line) {
    if (line.endsWith('\r')) {
        line.chop(1);
    }
    return line;
}

// "HTTP/1.1 200 OK"
bool parseStatusLine(const QByteArray& line, HttpResponseReader::Head& head) {
    // The shortest line taken is "HTTP/1.1 200", 12 characters: the minor version at 7, a space at
    // 8, the code at 9 to 11. A reason needs a space at 12 and starts at 13.
    if (!line.startsWith("HTTP/1.") || line.size() < 12 || line[8] != ' ') {
        return false;
    }
    const char minor = line[7];
    if (minor != '0' && minor != '1') {
        return false;
    }
    const QByteArray code = line.mid(9, 3);
    bool ok = false;
    const int status = code.toInt(&ok);
    if (!ok || status < 100 || status > 999 || !allDigits(code, 10) ||
        (line.size() > 12 && line[12] != ' ')) {
        return false;
    }
    head.status = status;
    head.http10 = minor == '0';
    head.reason = line.mid(13);
    return true;
}

bool hasToken(const QByteArray& list, QByteArrayView token) {
    for (const QByteArray& item : list.split(',')) {
        if (item.trimmed().compare(token, Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

} // namespace

bool isHttpToken(QByteArrayView name) {
    // Visible characters but separators.
    return !name.isEmpty() && std::none_of(name.begin(), name.end(), [](char c) {
        // Unsigned, so that bytes from 0x80 up are refused by the upper bound where char is
        // signed.
        const uchar u = uchar(c);
        return u <= 0x20 || u >= 0x7f || QByteArrayView("\"(),/:;<=>?@[\\]{}").contains(c);
    });
}

// Repeated fields are joined into one list, so two Content-Length lines of 12 read as "12, 12". An
// absent field and an empty one both give an empty value.
QByteArray HttpResponseReader::Head::value(QByteArrayView name) const {
    QByteArrayList values;
    for (const auto& [field, value] : fields) {
        if (field.compare(name, Qt::CaseInsensitive) == 0) {
            values.append(value);
        }
    }
    return values.join(", ");
}

// Returns how many bytes were used. That may be fewer than given: what follows the answer's end is
// left to the caller.
qsizetype HttpResponseReader::feed(QByteArrayView bytes, QByteArray& body) {
    qsizetype taken = 0;
    while (taken < bytes.size() && (state_ == State::head || state_ == State::body)) {
        const QByteArrayView rest = bytes.sliced(taken);
        switch (step_) {
        case Step::head:
            taken += takeHead(rest);
            break;
        case Step::lengthBody:
        case Step::chunkData: {
            // The smaller of the two always fits qsizetype, even when the announced length does
            // not.
            const qsizetype size = qsizetype(std::min<qint64>(remaining_, rest.size()));
            body.append(rest.first(size));
            taken += size;
            remaining_ -= size;
            if (remaining_ == 0) {
                if (step_ == Step::lengthBody) {
                    markEnded();
                } else {
                    step_ = Step::chunkDataEnd;
                }
            }
            break;
        }
        case Step::chunkSize:
        case Step::chunkDataEnd:
        case Step::trailers: {
            bool complete = false;
            taken += takeFramingLine(rest, pending_, complete);
            if (!complete) {
                break;
            }
            // "5\r\nhello\r\n0\r\n\r\n" passes through here four times: "5" starts a chunk, the
            // empty line after "hello" closes it, "0" leads to the trailers, and the last empty
            // line ends the answer. Trailer fields are read and discarded.
            const QByteArray line = withoutCarriageReturn(std::exchange(pending_, {}));
            if (step_ == Step::chunkSize) {
                chunkSizeRead(line);
            } else if (step_ == Step::chunkDataEnd) {
                line.isEmpty() ? void(step_ = Step::chunkSize) : markMalformed();
            } else if (line.isEmpty()) {
                markEnded();
            }
            break;
        }
        case Step::untilClose:
            body.append(rest);
            taken = bytes.size();
            break;
        }
    }
    return taken;
}

void HttpResponseReader::peerClosed() {
    if (state_ == State::head || state_ == State::body) {
        // Closing is the regular end only for a body read until close; in any other step the
        // answer is incomplete.
        state_ = step_ == Step::untilClose ? State::ended : State::cut;
    }
}

qsizetype HttpResponseReader::takeHead(QByteArrayView bytes) {
    const qsizetype before = pending_.size();
    const qsizetype room = maxHeadSize - before;
    const QByteArrayView piece = bytes.first(std::min(room, bytes.size()));
    pending_.append(piece);
    // The blank line may be split between pieces, with up to two of its bytes ("\n\r") already
    // pending, so the search steps back by two.
    const qsizetype end = headEnd(pending_, before - 2);
    if (end < 0) {
        if (pending_.size() >= maxHeadSize) {
            markMalformed();
        }
        return piece.size();
    }
    // Counts only this piece's share: with 30 bytes pending and the head ending at 45, 15 are
    // taken and the rest stays for the body.
    const qsizetype taken = end - before;
    pending_.truncate(end);
    QByteArrayList lines = std::exchange(pending_, {}).split('\n');
    Head head;
    if (!parseStatusLine(withoutCarriageReturn(lines.takeFirst()), head)) {
        markMalformed();
        return taken;
    }
    for (const QByteArray& raw : lines) {
        const QByteArray line = withoutCarriageReturn(raw);
        // The head's closing "\r\n\r\n" leaves two empty entries after the split.
        if (line.isEmpty()) {
            continue;
        }
        const qsizetype colon = line.indexOf(':');
        // A folded line (leading white space) is refused, as the protocol allows.
        if (colon <= 0 || !isHttpToken(QByteArrayView(line).first(colon))) {
            markMalformed();
            return taken;
        }
        head.fields.append({line.first(colon), line.sliced(colon + 1).trimmed()});
    }
    // An interim answer (100 Continue, 103 Early Hints) is followed by the real one.
    if (head.status >= 100 && head.status < 200) {
        if (head.status == 101) {
            markMalformed();
        }
        // The step is still the head and pending_ is empty, so feed() goes on with the next head.
        return taken;
    }
    head_ = std::move(head);
    beginBody();
    return taken;
}

void HttpResponseReader::beginBody() {
    state_ = State::body;
    reusable_ = !head_.http10 && !hasToken(head_.value("Connection"), "close");
    // These statuses have no body, whatever length the fields announce, so this comes before the
    // framing fields.
    if (head_.status == 204 || head_.status == 304) {
        markEnded();
        return;
    }
    const QByteArray coding = head_.value("Transfer-Encoding");
    if (!coding.isEmpty()) {
        // A length beside a coding is a smuggling attempt or a broken proxy: the
        // coding frames the body, and the connection is not trusted again.
        if (!head_.value("Content-Length").isEmpty()) {
            reusable_ = false;
        }
        const QByteArrayList codings = coding.split(',');
        // Only the last coding frames the body: "gzip, chunked" is read as chunks, whose content
        // stays compressed.
        if (codings.last().trimmed().compare("chunked", Qt::CaseInsensitive) == 0) {
            step_ = Step::chunkSize;
        } else {
            step_ = Step::untilClose;
            reusable_ = false;
        }
        return;
    }
    const QByteArray length = head_.value("Content-Length");
    if (length.isEmpty()) {
        step_ = Step::untilClose;
        reusable_ = false;
        return;
    }
    // Repeated lengths must agree ("12, 12").
    std::optional<qint64> announced;
    for (const QByteArray& item : length.split(',')) {
        const QByteArray digits = item.trimmed();
        bool ok = false;
        const qint64 value = digits.toLongLong(&ok);
        if (!ok || value < 0 || !allDigits(digits, 10) || (announced && *announced != value)) {
            markMalformed();
            return;
        }
        announced = value;
    }
    remaining_ = *announced;
    step_ = Step::lengthBody;
    // Ended here, since no body byte will come to make feed() notice it.
    if (remaining_ == 0) {
        markEnded();
    }
}

// Appends to `line` up to the newline, which is consumed but not stored: "5\r\nhel" adds "5\r" and
// returns 3. Without a newline the part is kept for the next call, and the size limit covers the
// whole gathered line.
qsizetype HttpResponseReader::takeFramingLine(QByteArrayView bytes, QByteArray& line, bool& complete) {
    const qsizetype newline = bytes.indexOf('\n');
    const qsizetype size = newline < 0 ? bytes.size() : newline;
    if (line.size() + size > maxFramingLineSize) {
        markMalformed();
        return bytes.size();
    }
    line.append(bytes.first(size));
    complete = newline >= 0;
    return complete ? size + 1 : size;
}

void HttpResponseReader::chunkSizeRead(const QByteArray& line) {
    // "1a3f" or "1a3f;name=value": extensions are ignored.
    const qsizetype extension = line.indexOf(';');
    const QByteArray digits = (extension < 0 ? line : line.first(extension)).trimmed();
    // Fifteen hex digits stay below 2^60, so the conversion cannot overflow; "1a3f" gives 6719.
    if (digits.isEmpty() || digits.size() > 15 || !allDigits(digits, 16)) {
        markMalformed();
        return;
    }
    remaining_ = digits.toLongLong(nullptr, 16);
    step_ = remaining_ == 0 ? Step::trailers : Step::chunkData;
}

} // namespace tolva
