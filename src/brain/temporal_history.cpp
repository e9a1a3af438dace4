/*
 * Parses git's log into commits and condenses them into file profiles and coupled pairs. analyze()
 * gives each path an index at its first appearance, which the change lists, the multi-file commits
 * and the profiles share. The profiles must exist before coupling is scored, because coupling adds
 * partners to them and can change their class. Ages are measured from the moment passed in, not
 * from a clock.
 */
#include "brain/temporal_history.h"

#include <QDateTime>
#include <QHash>
#include <algorithm>
#include <string_view>
#include <unordered_map>

namespace tolva {

namespace TemporalHistory {

namespace {

using Classification = FileTemporalProfile::Classification;

constexpr double kDay = 86400;
constexpr qint64 kMinTogether = 3;
constexpr double kMinScore = 0.6;

const QString kHeaderPrefix = QStringLiteral("COMMIT|");

// The internet date-time form git's %aI prints: whole seconds and an offset,
// "2026-05-01T10:00:00+02:00" or "...Z".
std::optional<Date> internetDate(QStringView text) {
    // A d stands for a digit; every other character must match itself.
    static constexpr std::u16string_view shape = u"dddd-dd-ddTdd:dd:dd";
    const qsizetype zone = qsizetype(shape.size());
    // The length is tested first, so the indexing behind it stays inside the text. The zone starts
    // at index 19: "+02:00" makes 25 characters, "Z" makes 20.
    const bool offset =
        text.size() == zone + 6 && (text[zone] == u'+' || text[zone] == u'-') && text[zone + 3] == u':';
    if (!(offset || (text.size() == zone + 1 && text[zone] == u'Z'))) {
        return std::nullopt;
    }
    const auto fits = [&text](qsizetype at, char16_t expected) {
        return expected == u'd' ? text[at].isDigit() : text[at] == QChar(expected);
    };
    for (qsizetype i = 0; i < zone; ++i) {
        if (!fits(i, shape[size_t(i)])) {
            return std::nullopt;
        }
    }
    if (offset &&
        !(fits(zone + 1, u'd') && fits(zone + 2, u'd') && fits(zone + 4, u'd') && fits(zone + 5, u'd'))) {
        return std::nullopt;
    }
    // The shape admits a month 13, which the conversion refuses. The conversion alone would also
    // take a date without a time, hence the check of the shape.
    const QDateTime date = QDateTime::fromString(text.toString(), Qt::ISODate);
    return date.isValid() ? std::optional(Date::fromDateTime(date)) : std::nullopt;
}

// Other white space, such as a carriage return, stays in the result. The view points into the
// given line, so a caller that keeps it must copy it.
QStringView trimmedSpacesAndTabs(QStringView line) {
    qsizetype begin = 0;
    qsizetype end = line.size();
    while (begin < end && (line[begin] == u' ' || line[begin] == u'\t')) {
        ++begin;
    }
    while (end > begin && (line[end - 1] == u' ' || line[end - 1] == u'\t')) {
        --end;
    }
    return line.sliced(begin, end - begin);
}

struct ChangeEntry {
    Date date;
    QString author;
};

// Needs at least one entry, since first() and last() are read unchecked. Sorts the caller's list
// in place.
FileTemporalProfile profileOf(const QString& path, QList<ChangeEntry>& entries, Date now) {
    // Newest first: this makes the two ends lastChanged and firstSeen, and lists authors by their
    // latest change. Entries of the same date keep the order of the log.
    std::ranges::stable_sort(entries, std::ranges::greater(), &ChangeEntry::date);
    const Date last30 = now.addingSeconds(-30 * kDay);
    const Date last14 = now.addingSeconds(-14 * kDay);
    const Date last90 = now.addingSeconds(-90 * kDay);

    FileTemporalProfile profile;
    profile.filePath = path;
    profile.changeCount = entries.size();
    profile.lastChanged = entries.first().date;
    profile.firstSeen = entries.last().date;
    qint64 inLast30 = 0;
    qint64 inLast14 = 0;
    for (const ChangeEntry& entry : entries) {
        // A change exactly 30 days old no longer counts. One dated after `now` counts in both
        // windows.
        inLast30 += entry.date > last30 ? 1 : 0;
        inLast14 += entry.date > last14 ? 1 : 0;
        if (!profile.authors.contains(entry.author)) {
            profile.authors.append(entry.author);
        }
    }
    // Takes the 30 days as four weeks: 13 changes give 3.25 a week.
    profile.recentVelocity = static_cast<double>(inLast30) * 0.25;

    const qint64 before14 = inLast30 - inLast14;
    // Decaying comes first, or an old file with few changes would be stable. A velocity above 3.0
    // takes at least 13 changes in 30 days: split into 8 recent and 5 earlier they are
    // accelerating (8 > 6), split into 7 and 6 a hotspot (7 > 7 fails). Slower files are stable up
    // to 20 changes and hotspots from 21.
    if (profile.lastChanged < last90) {
        profile.classification = Classification::decaying;
    } else if (profile.recentVelocity > 3.0) {
        profile.classification =
            inLast14 > before14 + 1 ? Classification::accelerating : Classification::hotspot;
    } else if (profile.changeCount < 21) {
        profile.classification = Classification::stable;
    } else {
        profile.classification = Classification::hotspot;
    }
    return profile;
}

void markCoupled(FileTemporalProfile& profile, const QString& partner) {
    profile.coupledFiles.append(partner);
    // Only stable gives way: a hotspot, accelerating or decaying file keeps its class and just
    // gains the partner.
    if (profile.classification == Classification::stable) {
        profile.classification = Classification::coupled;
    }
}

// Counts only the pairs that share a commit, and only among paths in at least 3
// multi-file commits: a pair is never together more often than its rarer path
// changes, so the others cannot reach the threshold. That gives the same pairs
// as scoring every pair of paths, in the same order (by position of the first
// path, then of the second), without a pass over all pairs.
void addCoupling(TemporalSnapshot& snapshot, QList<QList<qsizetype>> multiFileCommits) {
    QList<qint64> commitsPerPath(snapshot.profiles.size(), 0);
    for (QList<qsizetype>& paths : multiFileCommits) {
        // Sorted and freed of duplicates, a path counts once per commit, and the lower index of a
        // pair comes first below, so each pair has a single key.
        std::ranges::sort(paths);
        paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
        for (const qsizetype path : paths) {
            ++commitsPerPath[path];
        }
    }
    std::unordered_map<quint64, qint64> together;
    QList<qsizetype> eligible;
    for (const QList<qsizetype>& paths : std::as_const(multiFileCommits)) {
        eligible.clear();
        std::ranges::copy_if(paths, std::back_inserter(eligible),
                             [&](qsizetype path) { return commitsPerPath[path] >= kMinTogether; });
        for (qsizetype i = 0; i < eligible.size(); ++i) {
            for (qsizetype j = i + 1; j < eligible.size(); ++j) {
                // The lower index fills the high 32 bits: 2 and 5 give 2 * 2^32 + 5. Sorting the
                // keys thus orders pairs by first path, then second. Indices must fit in 32 bits.
                ++together[(quint64(eligible[i]) << 32) | quint64(eligible[j])];
            }
        }
    }
    QList<quint64> candidates;
    for (const auto& [pair, count] : together) {
        if (count >= kMinTogether) {
            candidates.append(pair);
        }
    }
    // The map has no dependable order; sorting makes the result repeatable.
    std::ranges::sort(candidates);
    for (const quint64 pair : candidates) {
        const auto a = static_cast<qsizetype>(pair >> 32);
        const auto b = static_cast<qsizetype>(pair & 0xffffffffu);
        const qint64 fewer = std::min(commitsPerPath[a], commitsPerPath[b]);
        if (fewer == 0) {
            continue;
        }
        // Measured against the rarer path: 3 shared commits, with 5 for one path and 40 for the
        // other, give 3 / 5 = 0.6 and pass; with 6 instead of 5 they give 0.5 and fail.
        const double score = static_cast<double>(together.at(pair)) / static_cast<double>(fewer);
        if (score < kMinScore) {
            continue;
        }
        FileTemporalProfile& first = snapshot.profiles[a];
        FileTemporalProfile& second = snapshot.profiles[b];
        snapshot.couplingPairs.append({first.filePath, second.filePath, score});
        markCoupled(first, second.filePath);
        markCoupled(second, first.filePath);
    }
}

} // namespace

// The prefix and the order of the fields must match kHeaderPrefix and the indices parseGitLog()
// reads: 1 hash, 2 author, 3 date.
QStringList logArguments() {
    return {QStringLiteral("log"), QStringLiteral("--pretty=format:COMMIT|%H|%an|%aI"),
            QStringLiteral("--name-only"), QStringLiteral("-n"), QStringLiteral("500")};
}

QList<GitCommit> parseGitLog(const QString& text, Date parsedAt) {
    QList<GitCommit> commits;
    std::optional<GitCommit> open;
    // Closes the commit being read. Runs at each header and once after the last line, without
    // which the final commit would be lost.
    const auto record = [&] {
        if (open && !open->files.isEmpty()) {
            commits.append(std::move(*open));
        }
        open.reset();
    };
    for (const QStringView line : QStringView(text).tokenize(u'\n')) {
        if (line.startsWith(kHeaderPrefix)) {
            record();
            const QList<QStringView> fields = line.split(u'|');
            // A shorter header (a file named "COMMIT|x", say) opens nothing: the
            // lines up to the next header belong to no commit.
            if (fields.size() >= 4) {
                open = GitCommit{fields[1].toString(),
                                 fields[2].toString(),
                                 internetDate(fields[3]).value_or(parsedAt),
                                 {}};
            }
            continue;
        }
        // Drops the blank lines that git puts between commits.
        if (const QStringView file = trimmedSpacesAndTabs(line); !file.isEmpty() && open) {
            open->files.append(file.toString());
        }
    }
    record();
    return commits;
}

QString joinedPath(const QString& folder, const QString& path) {
    return folder.endsWith(u'/') ? folder + path : folder + u'/' + path;
}

TemporalSnapshot analyze(const QList<GitCommit>& commits, const QString& folder, Date now) {
    QHash<QString, qsizetype> positions;
    QStringList paths;
    QList<QList<ChangeEntry>> changes;
    QList<QList<qsizetype>> multiFileCommits;
    for (const GitCommit& commit : commits) {
        QList<qsizetype> commitPaths;
        commitPaths.reserve(commit.files.size());
        for (const QString& file : commit.files) {
            const QString path = joinedPath(folder, file);
            auto found = positions.constFind(path);
            if (found == positions.cend()) {
                // The index is the size before the append. Both lists must grow together, or an
                // index would reach another path's changes.
                found = positions.insert(path, paths.size());
                paths.append(path);
                changes.append(QList<ChangeEntry>());
            }
            changes[*found].append({commit.date, commit.author});
            commitPaths.append(*found);
        }
        // Commits of one file say nothing about pairs and stay out of the score, so frequent
        // changes of a file on its own do not lower it.
        if (commitPaths.size() >= 2) {
            multiFileCommits.append(std::move(commitPaths));
        }
    }

    TemporalSnapshot snapshot;
    snapshot.generatedAt = now;
    snapshot.workingDirectory = folder;
    snapshot.profiles.reserve(paths.size());
    for (qsizetype i = 0; i < paths.size(); ++i) {
        // Every path got a change when it was indexed, which meets the precondition of
        // profileOf().
        snapshot.profiles.append(profileOf(paths[i], changes[i], now));
    }
    addCoupling(snapshot, std::move(multiFileCommits));
    return snapshot;
}

} // namespace TemporalHistory

} // namespace tolva
