/*
 * Prepares arguments for the coredumpctl commands and turns their output into crash reports,
 * without running anything itself. The steps chain: the list arguments yield JSON, parseList makes
 * dumps of it, and each dump supplies the arguments for its info text, which report combines with
 * the dump. No state is kept between calls.
 */
#include "devservices/coredump_reports.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cstring>

namespace tolva::CoredumpReports {

namespace {

// The first stack trace, from its "Stack trace of thread" line to the first
// blank line, each line without the indentation info gives the whole message.
QString stackTraceOf(const QString& info) {
    QString block;
    bool inBlock = false;
    for (const QStringView line : QStringView(info).split(u'\n')) {
        const QStringView trimmed = line.trimmed();
        // Set before the line is appended, so the heading is part of the result. Text without such
        // a heading gives an empty trace.
        if (!inBlock) {
            inBlock = trimmed.startsWith(u"Stack trace of thread");
        }
        if (inBlock) {
            if (trimmed.isEmpty()) {
                break;
            }
            block += trimmed;
            block += u'\n';
        }
    }
    return block;
}

} // namespace

QStringList listArguments(qint64 uid) {
    return {QStringLiteral("--no-pager"), QStringLiteral("--json=short"), QStringLiteral("list"),
            QStringLiteral("COREDUMP_UID=%1").arg(uid)};
}

QStringList infoArguments(const ListedCoredump& dump) {
    return {QStringLiteral("--no-pager"), QStringLiteral("-1"), QStringLiteral("info"),
            QStringLiteral("COREDUMP_PID=%1").arg(dump.pid), QStringLiteral("COREDUMP_UID=%1").arg(dump.uid)};
}

// Blank output means there are no dumps and gives an empty list; nullopt is kept for output that
// is not a JSON array, so a caller can tell the two apart.
std::optional<QList<ListedCoredump>> parseList(const QString& json, qint64 uid) {
    if (json.trimmed().isEmpty()) {
        return QList<ListedCoredump>();
    }
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8());
    if (!document.isArray()) {
        return std::nullopt;
    }
    QList<ListedCoredump> dumps;
    for (const QJsonValue& value : document.array()) {
        const QJsonObject entry = value.toObject();
        // Missing or mistyped fields fall back to defaults instead of failing the whole list. A
        // pid of 0 or a uid of -1 then fails the test below, and so does an array element that is
        // not an object, since it reads as an empty one.
        const ListedCoredump dump{
            .pid = entry.value(u"pid").toInteger(),
            .uid = entry.value(u"uid").toInteger(-1),
            .signal = entry.value(u"sig").toInt(),
            .timeMicroseconds = entry.value(u"time").toInteger(),
            .executable = entry.value(u"exe").toString(),
        };
        // The match asked for the user's own; a dump of another user is never shown.
        if (dump.uid == uid && dump.pid > 0) {
            dumps.append(dump);
        }
    }
    // Newest first, and before the cut, so that the cut drops the oldest dumps. Dumps with equal
    // times keep the order they were listed in.
    std::stable_sort(dumps.begin(), dumps.end(), [](const ListedCoredump& left, const ListedCoredump& right) {
        return left.timeMicroseconds > right.timeMicroseconds;
    });
    if (dumps.size() > LogService::kMaxCrashReports) {
        dumps.resize(LogService::kMaxCrashReports);
    }
    return dumps;
}

// sigabbrev_np gives the name without its prefix, "SEGV" for 11, hence "SIGSEGV". It returns null
// for a number that has no abbreviation, such as a real-time signal, so 40 reads as "signal 40".
QString signalName(int signal) {
    if (const char* abbreviation = ::sigabbrev_np(signal)) {
        return QStringLiteral("SIG") + QString::fromLatin1(abbreviation);
    }
    return QStringLiteral("signal %1").arg(signal);
}

// The id is random, so converting the same dump twice gives two different ids. Without an
// executable path the name falls back to the pid, as in "process 123". The time is divided down to
// seconds with its fraction kept: 1500000 becomes 1.5.
CrashReport report(const ListedCoredump& dump, const QString& info) {
    const QString name = QFileInfo(dump.executable).fileName();
    return CrashReport{
        .id = QUuid::createUuid(),
        .path = dump.executable,
        .processName = name.isEmpty() ? QStringLiteral("process %1").arg(dump.pid) : name,
        .date = Date::fromUnixSeconds(double(dump.timeMicroseconds) / 1e6),
        .exceptionType = signalName(dump.signal),
        .threadBacktrace = stackTraceOf(info),
        .rawContent = info,
    };
}

} // namespace tolva::CoredumpReports
