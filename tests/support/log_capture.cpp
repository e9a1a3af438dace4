/*
 * Routes Qt's log messages into the live capture object. Qt's message handler is a plain function
 * pointer, so the static handle() finds its object through the `active` pointer set by the
 * constructor. Messages may come from several threads, so appending and reading share one mutex,
 * and lines() and both text() forms build their results from the stored entries.
 */
#include "support/log_capture.h"

#include <QMutexLocker>
#include <atomic>

namespace tolva::test {

namespace {
std::atomic<LogCapture*> active{nullptr};

QString levelName(QtMsgType type) {
    switch (type) {
    case QtDebugMsg:
        return QStringLiteral("debug");
    case QtInfoMsg:
        return QStringLiteral("info");
    case QtWarningMsg:
        return QStringLiteral("warning");
    case QtCriticalMsg:
        return QStringLiteral("critical");
    case QtFatalMsg:
        return QStringLiteral("fatal");
    }
    return QStringLiteral("unknown");
}
} // namespace

LogCapture::LogCapture() {
    // Set before the handler goes in, so the first message handed to it already finds this object.
    active = this;
    previous_ = qInstallMessageHandler(&LogCapture::handle);
}

LogCapture::~LogCapture() {
    qInstallMessageHandler(previous_);
    active = nullptr;
}

void LogCapture::handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (LogCapture* capture = active.load()) {
        QMutexLocker lock(&capture->mutex_);
        capture->lines_.append(
            {type, QString::fromLatin1(context.category ? context.category : "default"), message});
    }
}

QStringList LogCapture::lines() const {
    QMutexLocker lock(&mutex_);
    QStringList out;
    for (const Line& line : lines_) {
        out.append(levelName(line.type) + u' ' + line.category + QStringLiteral(": ") + line.message);
    }
    return out;
}

std::string LogCapture::text() const {
    // Takes no lock here: lines() locks the mutex, which is not recursive.
    return lines().join(u'\n').toStdString();
}

std::string LogCapture::text(const char* category) const {
    QMutexLocker lock(&mutex_);
    std::string out;
    for (const Line& line : lines_) {
        if (line.category == QLatin1String(category)) {
            out += line.message.toStdString() + '\n';
        }
    }
    return out;
}

} // namespace tolva::test
