#pragma once

#include "core/json_coding.h"
#include "core/raw_enum.h"
#include "os/date.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <string_view>
#include <utility>

namespace tolva {

// The history of one file within the analysed commits.
struct FileTemporalProfile {
    enum class Classification { hotspot, stable, decaying, accelerating, coupled };

    // The project folder joined with the path git printed; the file's identity.
    QString filePath;
    qint64 changeCount = 0;
    // The newest and the oldest commit that lists the file.
    Date lastChanged;
    Date firstSeen;
    // Changes per week over the last 30 days.
    double recentVelocity = 0;
    // Each author once, in no particular order.
    QStringList authors;
    // The files found to change together with this one, in the order found.
    QStringList coupledFiles;
    Classification classification = Classification::stable;

    bool operator==(const FileTemporalProfile&) const = default;
};

template<> struct RawValues<FileTemporalProfile::Classification> {
    static constexpr std::pair<FileTemporalProfile::Classification, std::u16string_view> table[] = {
        {FileTemporalProfile::Classification::hotspot, u"Hotspot"},
        {FileTemporalProfile::Classification::stable, u"Stable"},
        {FileTemporalProfile::Classification::decaying, u"Decaying"},
        {FileTemporalProfile::Classification::accelerating, u"Accelerating"},
        {FileTemporalProfile::Classification::coupled, u"Coupled"},
    };
};

// One analysis of a project's recent history.
struct TemporalSnapshot {
    // Two files that tend to change in the same commits.
    struct CouplingEntry {
        QString fileA;
        QString fileB;
        // From 0.6 to 1.
        double score = 0;

        bool operator==(const CouplingEntry&) const = default;
    };

    // The "now" its 14-, 30- and 90-day windows were measured from.
    Date generatedAt;
    // Exactly as it was handed to the analysis.
    QString workingDirectory;
    QList<FileTemporalProfile> profiles;
    // In the order found.
    QList<CouplingEntry> couplingPairs;

    bool operator==(const TemporalSnapshot&) const = default;

    // The hotspots, most changes first, at most `limit`.
    QList<FileTemporalProfile> topHotspots(qsizetype limit) const;
    // Longest untouched first.
    QList<FileTemporalProfile> decayingFiles() const;
    // Fastest first.
    QList<FileTemporalProfile> acceleratingFiles() const;
    // The block headed "# Temporal Code Intelligence" for the system prompt, cut
    // to `maxTokens` × 4 characters; ages are told as of `now`.
    QString promptSummary(qint64 maxTokens, Date now) const;
};

// The cache file's form: compact JSON, dates as reference seconds. Decoding is
// strict: a missing key, a value of another type or an unknown class fails it.
QByteArray encodeTemporalSnapshotJson(const TemporalSnapshot& snapshot);
Decoded<TemporalSnapshot> decodeTemporalSnapshotJson(const QByteArray& bytes);

} // namespace tolva
