#pragma once

#include "brain/temporal_snapshot.h"
#include "os/date.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace tolva {

// Turns git's log of a project into a temporal snapshot: no git and no state,
// so it can run on any thread.
namespace TemporalHistory {

// One commit as the log printed it.
struct GitCommit {
    QString hash;
    QString author;
    // The author date.
    Date date;
    // As printed, in the order printed; quoted names are kept quoted.
    QStringList files;

    bool operator==(const GitCommit&) const = default;
};

// The newest 500 commits with the files each lists. Git prints no file lines for
// a merge, so merges drop out of the parse.
QStringList logArguments();

// The commits of that log, in output order; those without file lines are left
// out. A date that does not read as an internet date-time is taken as `parsedAt`.
QList<GitCommit> parseGitLog(const QString& text, Date parsedAt);

// `path` as a component under `folder`.
QString joinedPath(const QString& folder, const QString& path);

// The profiles (in the order the files first appear in `commits`) and coupled
// pairs of `commits`, measured from `now`. A pair is coupled when at least 3
// multi-file commits list both and those are at least 0.6 of the multi-file
// commits of the less often changed of the two.
TemporalSnapshot analyze(const QList<GitCommit>& commits, const QString& folder, Date now);

} // namespace TemporalHistory

} // namespace tolva
