/*
 * Ranks the profiles of a snapshot by class, renders the snapshot as a Markdown summary within a
 * token budget, and converts it to and from JSON. The ranked lists are sorted copies, so the
 * snapshot itself stays as it was; the summary takes the head of each and adds the strongest
 * coupling pairs. Encoding and decoding name their fields through the same key constants, which
 * keeps the two directions in step.
 */
#include "brain/temporal_snapshot.h"

#include "core/graphemes.h"

#include <QJsonArray>
#include <QJsonObject>
#include <algorithm>
#include <cstdio>

namespace tolva {

namespace {

namespace snapshot_key {
// These names are the format of the cache file. After a change to one, files written earlier no
// longer carry the key the decoder asks for.
const QString generatedAt = QStringLiteral("generatedAt");
const QString workingDirectory = QStringLiteral("workingDirectory");
const QString profiles = QStringLiteral("profiles");
const QString couplingPairsEncoded = QStringLiteral("couplingPairsEncoded");
const QString filePath = QStringLiteral("filePath");
const QString changeCount = QStringLiteral("changeCount");
const QString lastChanged = QStringLiteral("lastChanged");
const QString firstSeen = QStringLiteral("firstSeen");
const QString recentVelocity = QStringLiteral("recentVelocity");
const QString authors = QStringLiteral("authors");
const QString coupledFiles = QStringLiteral("coupledFiles");
const QString classification = QStringLiteral("classification");
const QString fileA = QStringLiteral("fileA");
const QString fileB = QStringLiteral("fileB");
const QString score = QStringLiteral("score");
} // namespace snapshot_key

constexpr double kSecondsPerDay = 86400;

using Classification = FileTemporalProfile::Classification;

// Keeps the order of the profiles, which the stable sorts of the callers fall back on for ties.
QList<FileTemporalProfile> withClass(const QList<FileTemporalProfile>& profiles,
                                     Classification classification) {
    QList<FileTemporalProfile> chosen;
    std::copy_if(
        profiles.cbegin(), profiles.cend(), std::back_inserter(chosen),
        [classification](const FileTemporalProfile& p) { return p.classification == classification; });
    return chosen;
}

QString lastComponent(QString path) {
    // Trailing slashes go first, or "a/b/" would give an empty name instead of "b".
    while (path.size() > 1 && path.endsWith(u'/')) {
        path.chop(1);
    }
    // Without a slash lastIndexOf() gives -1, and mid(0) keeps the whole text.
    return path.mid(path.lastIndexOf(u'/') + 1);
}

// Inside the folder: the rest of the path; elsewhere: its last component.
QString displayPath(const QString& filePath, const QString& folder) {
    if (!filePath.startsWith(folder)) {
        return lastComponent(filePath);
    }
    // With the folder "/p/app", "/p/app/src/a.cpp" leaves "/src/a.cpp" and then "src/a.cpp". A
    // folder that ends in a slash leaves none to remove.
    QString rest = filePath.mid(folder.size());
    if (rest.startsWith(u'/')) {
        rest.remove(0, 1);
    }
    return rest;
}

// One digit after the point, rounded the way printf rounds.
QString velocityText(double velocity) {
    char text[64];
    // A velocity of 3.75 prints as 3.8. The size bounds the write; a longer text would be cut.
    std::snprintf(text, sizeof text, "%.1f", velocity);
    return QString::fromLatin1(text);
}

// A field added here must also be read in decodeProfile(), or it is lost on the way through the
// cache.
QJsonObject encodeProfile(const FileTemporalProfile& profile) {
    return QJsonObject{
        {snapshot_key::filePath, profile.filePath},
        {snapshot_key::changeCount, profile.changeCount},
        {snapshot_key::lastChanged, JsonEncode::date(profile.lastChanged)},
        {snapshot_key::firstSeen, JsonEncode::date(profile.firstSeen)},
        {snapshot_key::recentVelocity, profile.recentVelocity},
        {snapshot_key::authors, JsonEncode::strings(profile.authors)},
        {snapshot_key::coupledFiles, JsonEncode::strings(profile.coupledFiles)},
        {snapshot_key::classification, rawValue(profile.classification)},
    };
}

// Reads all fields without a check in between; whether the profile counts is known only from what
// finish() returns.
Decoded<FileTemporalProfile> decodeProfile(const QJsonValue& value, const QString& path) {
    JsonDecoder d(value, path);
    FileTemporalProfile profile;
    profile.filePath = d.string(snapshot_key::filePath);
    profile.changeCount = d.integer(snapshot_key::changeCount);
    profile.lastChanged = d.date(snapshot_key::lastChanged);
    profile.firstSeen = d.date(snapshot_key::firstSeen);
    profile.recentVelocity = d.number(snapshot_key::recentVelocity);
    profile.authors = d.stringArray(snapshot_key::authors);
    profile.coupledFiles = d.stringArray(snapshot_key::coupledFiles);
    profile.classification = d.enumeration<Classification>(snapshot_key::classification);
    return d.finish(std::move(profile));
}

QJsonObject encodePair(const TemporalSnapshot::CouplingEntry& pair) {
    return QJsonObject{{snapshot_key::fileA, pair.fileA},
                       {snapshot_key::fileB, pair.fileB},
                       {snapshot_key::score, pair.score}};
}

// A pair names its files by path, not by index, so it decodes without the profiles.
Decoded<TemporalSnapshot::CouplingEntry> decodePair(const QJsonValue& value, const QString& path) {
    JsonDecoder d(value, path);
    TemporalSnapshot::CouplingEntry pair;
    pair.fileA = d.string(snapshot_key::fileA);
    pair.fileB = d.string(snapshot_key::fileB);
    pair.score = d.number(snapshot_key::score);
    return d.finish(std::move(pair));
}

} // namespace

QList<FileTemporalProfile> TemporalSnapshot::topHotspots(qsizetype limit) const {
    QList<FileTemporalProfile> hotspots = withClass(profiles, Classification::hotspot);
    // Most changes first; equal counts keep the order of the profiles, so the same snapshot always
    // gives the same list.
    std::ranges::stable_sort(hotspots, std::ranges::greater(), &FileTemporalProfile::changeCount);
    // A negative length would make mid() return the whole list, so it is raised to 0.
    return hotspots.mid(0, std::max<qsizetype>(limit, 0));
}

QList<FileTemporalProfile> TemporalSnapshot::decayingFiles() const {
    QList<FileTemporalProfile> decaying = withClass(profiles, Classification::decaying);
    // Longest untouched first, so a caller that cuts the list keeps the oldest.
    std::ranges::stable_sort(decaying, std::ranges::less(), &FileTemporalProfile::lastChanged);
    return decaying;
}

QList<FileTemporalProfile> TemporalSnapshot::acceleratingFiles() const {
    QList<FileTemporalProfile> accelerating = withClass(profiles, Classification::accelerating);
    std::ranges::stable_sort(accelerating, std::ranges::greater(), &FileTemporalProfile::recentVelocity);
    return accelerating;
}

// Sections without entries are left out, heading included. Ages count from `now`, while the
// classes remain those found when the snapshot was made.
QString TemporalSnapshot::promptSummary(qint64 maxTokens, Date now) const {
    const auto shown = [this](const QString& path) {
        return u'`' + displayPath(path, workingDirectory) + u'`';
    };
    // The newline at the end and the one from the join leave a blank line under the title. Later
    // headings begin with a newline to set themselves off from the section before.
    QStringList lines{QStringLiteral("# Temporal Code Intelligence\n")};

    if (const auto hotspots = topHotspots(5); !hotspots.isEmpty()) {
        lines << QStringLiteral("## Hotspots (most frequently changed)");
        for (const FileTemporalProfile& p : hotspots) {
            // All values go into one arg() call: with chained calls, a "%2" inside a file name
            // would be taken for a placeholder.
            lines << QStringLiteral("- %1: %2 changes, velocity %3/week")
                         .arg(shown(p.filePath), QString::number(p.changeCount),
                              velocityText(p.recentVelocity));
        }
    }
    if (const auto accelerating = acceleratingFiles().mid(0, 3); !accelerating.isEmpty()) {
        lines << QStringLiteral("\n## Accelerating (change rate increasing)");
        for (const FileTemporalProfile& p : accelerating) {
            lines << QStringLiteral("- %1: velocity %2/week (\u2191)")
                         .arg(shown(p.filePath), velocityText(p.recentVelocity));
        }
    }
    if (const auto decaying = decayingFiles().mid(0, 3); !decaying.isEmpty()) {
        lines << QStringLiteral("\n## Decaying (untouched >90 days)");
        for (const FileTemporalProfile& p : decaying) {
            // Cut to whole days: 91.9 days show as 91.
            const auto days = static_cast<qint64>(now.secondsSince(p.lastChanged) / kSecondsPerDay);
            lines << QStringLiteral("- %1: last changed %2 days ago")
                         .arg(shown(p.filePath), QString::number(days));
        }
    }
    // Copied because the method is const and the stored order must stay. Pairs of equal score keep
    // that order.
    QList<CouplingEntry> strongest = couplingPairs;
    std::ranges::stable_sort(strongest, std::ranges::greater(), &CouplingEntry::score);
    if (strongest.size() > 3) {
        strongest.resize(3);
    }
    if (!strongest.isEmpty()) {
        lines << QStringLiteral("\n## Hidden Coupling (files that always change together)");
        for (const CouplingEntry& pair : strongest) {
            // Cut, not rounded: 4 shared commits of 6 score 0.667 and show as 66%.
            const auto percent = static_cast<qint64>(pair.score * 100);
            lines << QStringLiteral("- %1 \u2194 %2 (%3% correlation)")
                         .arg(shown(pair.fileA), shown(pair.fileB), QString::number(percent));
        }
    }

    const QString text = lines.join(u'\n');
    // Allows four characters per token, so 500 tokens give 2000; a negative budget counts as 0.
    // Counting and cutting both go by grapheme, so the cut does not split a character made of
    // several code units. It can still fall in the middle of a line.
    const qint64 limit = std::max<qint64>(maxTokens, 0) * 4;
    return Graphemes::count(text) > limit ? Graphemes::prefix(text, limit) : text;
}

QByteArray encodeTemporalSnapshotJson(const TemporalSnapshot& snapshot) {
    return JsonEncode::compact(QJsonObject{
        {snapshot_key::generatedAt, JsonEncode::date(snapshot.generatedAt)},
        {snapshot_key::workingDirectory, snapshot.workingDirectory},
        {snapshot_key::profiles, JsonEncode::array(snapshot.profiles, encodeProfile)},
        {snapshot_key::couplingPairsEncoded, JsonEncode::array(snapshot.couplingPairs, encodePair)},
    });
}

Decoded<TemporalSnapshot> decodeTemporalSnapshotJson(const QByteArray& bytes) {
    const auto parsed = parseJson(bytes);
    // Bytes that are not JSON end here with the parser's error. freshCache() treats any error as a
    // missing cache, so a damaged file leads to a new analysis.
    if (!parsed) {
        return std::unexpected(parsed.error());
    }
    JsonDecoder d(*parsed);
    TemporalSnapshot snapshot;
    snapshot.generatedAt = d.date(snapshot_key::generatedAt);
    snapshot.workingDirectory = d.string(snapshot_key::workingDirectory);
    snapshot.profiles = d.array<FileTemporalProfile>(snapshot_key::profiles, decodeProfile);
    snapshot.couplingPairs =
        d.array<TemporalSnapshot::CouplingEntry>(snapshot_key::couplingPairsEncoded, decodePair);
    return d.finish(std::move(snapshot));
}

} // namespace tolva
