#pragma once

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <string>

namespace tolva::test {

// Collects every message logged while it lives, from any thread, as lines of
// "<level> <category>: <message>". One capture at a time.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList lines() const;
    // All lines joined by line breaks, for EXPECT_THAT(..., HasSubstr(...)).
    std::string text() const;
    // Only the messages (without level and category) of one category, one per line.
    std::string text(const char* category) const;

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message);

    struct Line {
        QtMsgType type;
        QString category;
        QString message;
    };
    mutable QMutex mutex_;
    QList<Line> lines_;
    QtMessageHandler previous_;
};

} // namespace tolva::test
