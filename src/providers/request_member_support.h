#pragma once

#include <QHash>
#include <QMutex>
#include <QString>

namespace tolva {

// What each endpoint made of a request member that not every server of a
// format takes ("stream_options" on chat-completions servers,
// "parametersJsonSchema" on Gemini's): unknown until an answer tells, then
// remembered for the life of the process. An endpoint is a request address
// without its query. Safe to use from any thread.
class RequestMemberSupport {
public:
    enum class Support { unknown, taken, refused };

    // The one memory every client shares.
    static RequestMemberSupport& shared();

    Support support(const QString& endpoint, const QString& member) const;
    void record(const QString& endpoint, const QString& member, Support support);

private:
    static QString key(const QString& endpoint, const QString& member);

    mutable QMutex mutex_;
    QHash<QString, Support> known_;
};

} // namespace tolva
