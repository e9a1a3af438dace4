#pragma once

#include "devservices/log_service.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace tolva {

// The crash reports of this desktop: what systemd-coredump recorded in the
// journal, read through coredumpctl. The list comes from
// `coredumpctl --json=short list` for the user's own processes, the details of
// each from `coredumpctl info`.
namespace CoredumpReports {

// One core dump as the list names it.
struct ListedCoredump {
    qint64 pid = 0;
    qint64 uid = 0;
    int signal = 0;
    // Microseconds since 1970.
    qint64 timeMicroseconds = 0;
    QString executable;
};

QStringList listArguments(qint64 uid);
// The newest dump of that process, whose details are the report's text.
QStringList infoArguments(const ListedCoredump& dump);

// The dumps of `uid`'s processes in the list's JSON, newest first, at most
// LogService::kMaxCrashReports. Empty output is an empty list (coredumpctl
// prints nothing when it found no dump); other text that is not the list gives
// no value.
std::optional<QList<ListedCoredump>> parseList(const QString& json, qint64 uid);

// "SIGSEGV"; "signal 77" for a number the C library does not name.
QString signalName(int signal);

// The report of one dump, `info` being what `coredumpctl info` said of it
// (empty when it said nothing): the program's file name, the signal, the time,
// and the stack trace of the crashed thread.
CrashReport report(const ListedCoredump& dump, const QString& info);

} // namespace CoredumpReports
} // namespace tolva
