#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QStringList>
#include <deque>

namespace tolva {

// The last lines of a text stream that is read as it comes (a server's error
// output): older lines fall off once there are `capacity`, and each line is cut
// at kMaxLineBytes, so the stream can never grow what is kept.
class LineTail {
public:
    static constexpr qsizetype kMaxLineBytes = 4096;

    explicit LineTail(qsizetype capacity) : capacity_(capacity) {}

    void append(QByteArrayView bytes);
    // The stream has ended: a last line without its line feed counts too.
    void finish();
    // Oldest first.
    QStringList lines() const;

private:
    void keep(QByteArray line);

    qsizetype capacity_;
    std::deque<QByteArray> lines_;
    QByteArray partial_;
};

} // namespace tolva
