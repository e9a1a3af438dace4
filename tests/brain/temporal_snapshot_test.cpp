/*
 * Checks the text a `TemporalSnapshot` gives for a prompt and its JSON form. `profile` and
 * `snapshotOf` build small snapshots by hand, so no analysis runs and a class can be paired with
 * whatever numbers a test needs. The summary tests pass a token budget and `kNow`, the moment the
 * profiles' ages are counted back from, and mostly compare whole strings, line breaks included.
 * The file test encodes a snapshot, decodes it again, and then damages the bytes in one place at a
 * time.
 */
#include "brain/temporal_snapshot.h"
#include "support/fixed_dates.h"
#include "support/qt_printers.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using Classification = FileTemporalProfile::Classification;

using test::kDay;
using test::kNow;

// The class is set directly and need not agree with the counts, as nothing here classifies files.
// The defaults describe one change a day ago.
FileTemporalProfile profile(const QString& path, Classification classification, qint64 changes = 1,
                            double velocity = 0, double daysSinceChange = 1) {
    FileTemporalProfile p;
    p.filePath = path;
    p.changeCount = changes;
    p.recentVelocity = velocity;
    p.lastChanged = kNow.addingSeconds(-daysSinceChange * kDay);
    p.firstSeen = p.lastChanged.addingSeconds(-kDay);
    p.authors = {QStringLiteral("Ada")};
    p.classification = classification;
    return p;
}

TemporalSnapshot snapshotOf(QList<FileTemporalProfile> profiles,
                            QList<TemporalSnapshot::CouplingEntry> pairs = {},
                            const QString& folder = QStringLiteral("/p/app")) {
    return TemporalSnapshot{kNow, folder, std::move(profiles), std::move(pairs)};
}

// Its final line break belongs to the summary even when no section follows.
const QString kTitle = QStringLiteral("# Temporal Code Intelligence\n");

TEST(TemporalPromptSummary, WithNothingToTellOnlyTheTitleRemains) {
    EXPECT_EQ(snapshotOf({}).promptSummary(800, kNow), kTitle);
    EXPECT_EQ(kTitle.size(), 29);
    // A stable file belongs to no section, so it adds nothing, not even a heading.
    EXPECT_EQ(snapshotOf({profile(QStringLiteral("/p/app/a.swift"), Classification::stable)})
                  .promptSummary(800, kNow),
              kTitle);
    // A budget of 0 tokens allows 0 characters, so even the title is cut away.
    EXPECT_EQ(snapshotOf({}).promptSummary(0, kNow), QString());
}

TEST(TemporalPromptSummary, SectionsRankTheirFilesAndSkipEmptyHeadings) {
    QList<FileTemporalProfile> profiles;
    // Seven hotspots: the five busiest are listed, and the two with 30 changes
    // keep their order.
    for (const auto& [name, count] :
         {std::pair{"h1", 10}, {"h2", 30}, {"h3", 5}, {"h4", 30}, {"h5", 40}, {"h6", 20}, {"h7", 1}}) {
        // 0.25 is exact in binary and lies halfway between 0.2 and 0.3; the expected text has 0.2,
        // so a formatter that rounds halves up would break it.
        profiles << profile(QStringLiteral("/p/app/") + QLatin1String(name), Classification::hotspot, count,
                            0.25);
    }
    // Four accelerating and four decaying files: three of each, fastest and
    // longest untouched first.
    for (const auto& [name, velocity] : {std::pair{"a1", 3.5}, {"a2", 4.0}, {"a3", 3.25}, {"a4", 5.0}}) {
        profiles << profile(QStringLiteral("/p/app/Sources/") + QLatin1String(name),
                            Classification::accelerating, 14, velocity);
    }
    // 120.7 days must be shown as 120: whole days are cut, not rounded. These paths lie outside
    // the snapshot's folder, so only their last part is shown, whereas the accelerating files keep
    // "Sources/". d4, at 91 days, is the fourth and drops out.
    for (const auto& [name, days] : {std::pair{"d1", 100.0}, {"d2", 120.7}, {"d3", 95.0}, {"d4", 91.0}}) {
        profiles << profile(QStringLiteral("/elsewhere/") + QLatin1String(name), Classification::decaying, 2,
                            0, days);
    }
    // Listed by score, not in this order, and only the best three: 1.0, 2/3 and 0.61, leaving out
    // 0.6. The percentage is cut as well, so 2/3 becomes 66 and not 67.
    const QList<TemporalSnapshot::CouplingEntry> pairs{
        {QStringLiteral("/p/app/x"), QStringLiteral("/p/app/y"), 2.0 / 3.0},
        {QStringLiteral("/p/app/u"), QStringLiteral("/p/app/v"), 1.0},
        {QStringLiteral("/p/app/m"), QStringLiteral("/p/app/n"), 0.6},
        {QStringLiteral("/p/app/k"), QStringLiteral("/p/app/l"), 0.61},
    };

    // The last line ends without a line break, while the title and each section before it are
    // followed by an empty line.
    EXPECT_EQ(snapshotOf(profiles, pairs).promptSummary(800, kNow),
              QStringLiteral("# Temporal Code Intelligence\n\n"
                             "## Hotspots (most frequently changed)\n"
                             "- `h5`: 40 changes, velocity 0.2/week\n"
                             "- `h2`: 30 changes, velocity 0.2/week\n"
                             "- `h4`: 30 changes, velocity 0.2/week\n"
                             "- `h6`: 20 changes, velocity 0.2/week\n"
                             "- `h1`: 10 changes, velocity 0.2/week\n"
                             "\n## Accelerating (change rate increasing)\n"
                             "- `Sources/a4`: velocity 5.0/week (\u2191)\n"
                             "- `Sources/a2`: velocity 4.0/week (\u2191)\n"
                             "- `Sources/a1`: velocity 3.5/week (\u2191)\n"
                             "\n## Decaying (untouched >90 days)\n"
                             "- `d2`: last changed 120 days ago\n"
                             "- `d1`: last changed 100 days ago\n"
                             "- `d3`: last changed 95 days ago\n"
                             "\n## Hidden Coupling (files that always change together)\n"
                             "- `u` \u2194 `v` (100% correlation)\n"
                             "- `x` \u2194 `y` (66% correlation)\n"
                             "- `k` \u2194 `l` (61% correlation)"));
}

TEST(TemporalPromptSummary, PathsAreShownRelativeToTheFolderWithOrWithoutItsFinalSlash) {
    const QList<FileTemporalProfile> decaying{
        profile(QStringLiteral("/p/app/Sources/Main.swift"), Classification::decaying, 1, 0, 91)};
    const QString expected = kTitle + QStringLiteral("\n\n## Decaying (untouched >90 days)\n"
                                                     "- `Sources/Main.swift`: last changed 91 days ago");
    // No hotspots: the title's own line break and the heading's leave two empty lines.
    EXPECT_EQ(snapshotOf(decaying).promptSummary(800, kNow), expected);
    EXPECT_EQ(snapshotOf(decaying, {}, QStringLiteral("/p/app/")).promptSummary(800, kNow), expected);
    // With a folder that does not contain the file, the name alone is shown, without "Sources/".
    EXPECT_THAT(snapshotOf(decaying, {}, QStringLiteral("/q")).promptSummary(800, kNow).toStdString(),
                ::testing::HasSubstr("- `Main.swift`: last"));
}

TEST(TemporalPromptSummary, ALongBlockIsCutToFourCharactersPerTokenWithoutMarker) {
    QList<FileTemporalProfile> profiles;
    for (int i = 0; i < 5; ++i) {
        profiles << profile(QStringLiteral("/p/app/%1").arg(QString(300, QChar(u'a' + i))),
                            Classification::hotspot, 30);
    }
    // 10000 tokens allow 40000 characters, far more than five paths of 300 letters need, so this
    // is the uncut text.
    const QString whole = snapshotOf(profiles).promptSummary(10000, kNow);
    const QString cut = snapshotOf(profiles).promptSummary(100, kNow);
    ASSERT_GT(whole.size(), 400);
    // 100 tokens make 400 characters. Equality with the plain prefix shows that nothing, such as
    // an ellipsis, is put in place of the rest.
    EXPECT_EQ(cut, whole.left(400));
    EXPECT_LE(snapshotOf(profiles).promptSummary(800, kNow).size(), 3200);
}

TEST(TemporalSnapshotFile, RoundTripsAndRejectsAnyMissingKeyOrUnknownClass) {
    FileTemporalProfile coupled =
        profile(QStringLiteral("/p/app/a b.swift"), Classification::coupled, 4, 0.75);
    // The quotes and backslashes are part of the path, so they must survive JSON escaping in the
    // profile and in the pair alike.
    coupled.coupledFiles = {QStringLiteral("/p/app/\"caf\\303\\251.md\"")};
    const TemporalSnapshot snapshot =
        snapshotOf({coupled, profile(QStringLiteral("/p/app/c"), Classification::hotspot, 30, 3.25)},
                   {{coupled.filePath, coupled.coupledFiles.first(), 0.75}});
    const QByteArray bytes = encodeTemporalSnapshotJson(snapshot);
    EXPECT_FALSE(bytes.contains('\n'));
    EXPECT_EQ(decodeTemporalSnapshotJson(bytes), snapshot);

    const QJsonObject object = QJsonDocument::fromJson(bytes).object();
    // Each call works on its own copy, so exactly one key is absent at a time and a rejection can
    // only come from that key.
    const auto without = [&object](const QString& key) {
        QJsonObject changed = object;
        changed.remove(key);
        return QJsonDocument(changed).toJson();
    };
    EXPECT_FALSE(decodeTemporalSnapshotJson(without(QStringLiteral("couplingPairsEncoded"))).has_value());
    EXPECT_FALSE(decodeTemporalSnapshotJson(without(QStringLiteral("workingDirectory"))).has_value());
    // `replace` changes the array it is called on, hence the copy. Had it matched nothing, the
    // bytes would still decode and the check would fail, so this also fixes the spelling "Hotspot"
    // in the file.
    EXPECT_FALSE(
        decodeTemporalSnapshotJson(QByteArray(bytes).replace("\"Hotspot\"", "\"Busy\"")).has_value());
    // A count written as a string is refused, not converted. The 30 is that of the second profile;
    // the first has 4.
    EXPECT_FALSE(
        decodeTemporalSnapshotJson(QByteArray(bytes).replace("\"changeCount\":30", "\"changeCount\":\"30\""))
            .has_value());
    // Keys it does not know are passed over.
    QJsonObject extra = object;
    extra.insert(QStringLiteral("version"), 2);
    // `toJson` indents by default, so this also shows that the decoder does not depend on the
    // single-line layout the encoder writes.
    EXPECT_EQ(decodeTemporalSnapshotJson(QJsonDocument(extra).toJson()), snapshot);
}

} // namespace
} // namespace tolva
