/*
 * Covers the two memories kept per project, the plain summaries of MemoryStore and the embedded
 * entries of SemanticMemoryStore, and the local embedder that turns text into vectors. Adding an
 * entry saves a JSON file under the project's .tolva/memory, and the tests read that file directly
 * as well as through the stores. The fixture supplies a fixed clock, so timestamps can be compared
 * exactly. Similarity tests on the store use a small table of vectors in place of the real
 * embedder, which makes the ranking easy to work out by hand. The real embedder is tested alone at
 * the end.
 */
#include "brain/memory_store.h"
#include "brain/semantic_memory_store.h"
#include "os/atomic_file.h"
#include "support/files.h"
#include "support/qt_printers.h"
#include "support/temporary_home.h"
#include "table_embedder.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using test::readAll;

using test::TableEmbedder;

class ProjectMemoryStores : public ::testing::Test {
protected:
    // The constructor body runs after all members are built, so project() can already use home
    // although it is declared further down.
    ProjectMemoryStores() { QDir().mkpath(project()); }
    QString project() const { return home.file(QStringLiteral("project")); }

    test::TemporaryHome home;
    // The fraction .75 shows that timestamps are cut to the second: the expected text ends in
    // 10:00:00Z, where rounding would give 10:00:01Z.
    ManualClock clock{Date::fromUnixSeconds(1765792800.75)};
};

TEST_F(ProjectMemoryStores, TheSummaryStoreKeepsEveryRunAsOneLineOfRequestAndActions) {
    MemoryStore store(project(), clock);
    // In UTF-8 this letter takes two bytes, so a limit of 200 bytes would keep only 100 of them
    // and fail the check below.
    store.addEntry(QStringLiteral("C-1"), QString(1000, u'é'), QStringLiteral("The answer"),
                   QStringLiteral("Read 1 file"));
    // With an empty summary the answer is stored in its place, cut here from 900 characters to
    // 800.
    store.addEntry(QStringLiteral("C-2"), QStringLiteral("Hi"), QString(900, u'a'), QString());

    const QJsonObject file = QJsonDocument::fromJson(readAll(store.summariesURL())).object();
    const QJsonArray entries = file.value(QStringLiteral("entries")).toArray();
    ASSERT_EQ(entries.size(), 2);
    const QJsonObject first = entries[0].toObject();
    // QJsonObject lists its keys in sorted order, so this checks the exact set of keys and not
    // their order in the file.
    EXPECT_EQ(first.keys(), (QStringList{QStringLiteral("content"), QStringLiteral("conversationId"),
                                         QStringLiteral("id"), QStringLiteral("timestamp")}));
    EXPECT_EQ(first.value(QStringLiteral("conversationId")).toString(), QStringLiteral("C-1"));
    EXPECT_EQ(first.value(QStringLiteral("timestamp")).toString(), QStringLiteral("2025-12-15T10:00:00Z"));
    // Cut by characters; the answer is not kept when the run has a summary.
    EXPECT_EQ(first.value(QStringLiteral("content")).toString(),
              QStringLiteral("User: ") + QString(200, u'é') + QStringLiteral("\nActions: Read 1 file"));
    EXPECT_EQ(entries[1].toObject().value(QStringLiteral("content")).toString(),
              QStringLiteral("User: Hi\nAssistant: ") + QString(800, u'a'));

    // Neither the query nor the budget of 10 shortens the block: both entries appear whole, oldest
    // first, each under its own timestamp.
    EXPECT_EQ(store.budgetedMemoryBlock(QStringLiteral("anything"), 10),
              QStringLiteral("\n\n## Project Memory\nRelevant context from past "
                             "conversations:\n\n---\n[2025-12-15T10:00:00Z]\n") +
                  first.value(QStringLiteral("content")).toString() +
                  QStringLiteral("\n---\n[2025-12-15T10:00:00Z]\n") +
                  entries[1].toObject().value(QStringLiteral("content")).toString());
}

TEST_F(ProjectMemoryStores, TheSummaryBlockHoldsTheNewestFiveOldestFirst) {
    MemoryStore store(project(), clock);
    // An empty memory gives no block at all, not a heading with nothing below it.
    EXPECT_EQ(store.budgetedMemoryBlock(QString(), 100), std::nullopt);
    // Six entries are one more than the limit of five, so entry "1" must be missing from the
    // result.
    for (int i = 1; i <= 6; ++i) {
        store.addEntry(QString::number(i), QStringLiteral("request %1").arg(i), QStringLiteral("answer"),
                       QString());
    }
    const QList<UnifiedMemoryEntry> kept = store.retrieveEntries(QString(), 5);
    ASSERT_EQ(kept.size(), 5);
    EXPECT_EQ(kept.first().conversationId, QStringLiteral("2"));
    EXPECT_EQ(kept.last().conversationId, QStringLiteral("6"));
    // Budgets of 10 and 100000 give the same text, so what limits the block is the number of
    // entries.
    EXPECT_EQ(store.budgetedMemoryBlock(QString(), 10), store.budgetedMemoryBlock(QString(), 100000));
    EXPECT_TRUE(store.retrieveEntries(QString(), 0).isEmpty());
}

TEST_F(ProjectMemoryStores, NoFolderWritesNothingAndADamagedFileIsKeptAside) {
    MemoryStore none(QString(), clock);
    none.addEntry(QStringLiteral("C"), QStringLiteral("Hi"), QStringLiteral("Hello"), QString());
    // An empty project path must not turn into the .tolva folder of the home.
    EXPECT_FALSE(QDir(home.file(QStringLiteral(".tolva"))).exists());

    // An entry without "content" makes the whole file unreadable.
    home.write(
        QStringLiteral("project/.tolva/memory/summaries.json"),
        R"({"entries":[{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","conversationId":"C","timestamp":"t"}]})");
    MemoryStore store(project(), clock);
    EXPECT_TRUE(store.loadEntries().isEmpty());
    EXPECT_EQ(store.budgetedMemoryBlock(QString(), 1), std::nullopt);
    // After the damaged file was found, the store goes on working and starts a new list.
    store.addEntry(QStringLiteral("C"), QStringLiteral("Hi"), QStringLiteral("Hello"), QString());
    EXPECT_EQ(store.loadEntries().size(), 1);
    // The two files are the new summaries.json and the damaged one under another name. A single
    // file would mean that the old content had been overwritten.
    EXPECT_EQ(QDir(home.file(QStringLiteral("project/.tolva/memory"))).entryList(QDir::Files).size(), 2);
}

TEST_F(ProjectMemoryStores, TheSemanticStoreEmbedsKeepsTheNewest500AndRanksBySimilarity) {
    TableEmbedder embedder;
    // With these vectors the scores are simple: "parser" against itself gives 1 and against
    // "network" gives 1*0 + 0*1 = 0. Only "odd" has three components, so that one entry differs in
    // length from the query.
    embedder.table = {{QStringLiteral("parser"), {1, 0}},
                      {QStringLiteral("network"), {0, 1}},
                      {QStringLiteral("both"), {1, 1}},
                      {QStringLiteral("odd"), {1, 0, 0}}};
    SemanticMemoryStore store(project(), clock, embedder);

    // No embedding: nothing is stored, not even the file.
    store.addEntry(QStringLiteral("C"), QStringLiteral("???"), QStringLiteral("!!!"), QString());
    EXPECT_FALSE(QFile::exists(store.semanticURL()));

    // The stored text takes the first 600 of the 1000 characters in the summary.
    store.addEntry(QStringLiteral("1"), QStringLiteral("fix the network"), QString(), QString(1000, u'x'));
    store.addEntry(QStringLiteral("2"), QStringLiteral("the parser"), QStringLiteral("done"), QString());
    store.addEntry(QStringLiteral("3"), QStringLiteral("odd vector"), QStringLiteral("done"), QString());
    store.addEntry(QStringLiteral("4"), QStringLiteral("parser again"), QStringLiteral("done"), QString());

    const QJsonArray entries = QJsonDocument::fromJson(readAll(store.semanticURL()))
                                   .object()
                                   .value(QStringLiteral("entries"))
                                   .toArray();
    ASSERT_EQ(entries.size(), 4);
    const QJsonObject first = entries[0].toObject();
    EXPECT_EQ(first.value(QStringLiteral("text")).toString(),
              QStringLiteral("User: fix the network\nActions: ") + QString(600, u'x'));
    EXPECT_EQ(first.value(QStringLiteral("vector")).toArray(), (QJsonArray{0.0, 1.0}));
    // A new entry starts at full strength, with no accesses and its last access equal to its
    // creation time.
    EXPECT_EQ(first.value(QStringLiteral("strength")).toDouble(), 1.0);
    EXPECT_EQ(first.value(QStringLiteral("lastAccess")), first.value(QStringLiteral("timestamp")));
    // The default of -1 tells a missing key apart from a stored 0.
    EXPECT_EQ(first.value(QStringLiteral("accessCount")).toInt(-1), 0);

    // Equal scores keep file order; another length scores 0, after the others.
    const auto ids = [](const QList<SemanticMemoryEntry>& hits) {
        QStringList list;
        for (const SemanticMemoryEntry& hit : hits) {
            list.append(hit.conversationId);
        }
        return list;
    };
    // The query is {1, 0}. Entries "2" and "4" score 1 and come first in file order. Entry "1"
    // scores 0 because its vector is at right angles, and "3" scores 0 because of its length, so
    // "1" precedes "3" only by its place in the file.
    EXPECT_EQ(
        ids(store.relevantEntries(QStringLiteral("parser"), 4)),
        (QStringList{QStringLiteral("2"), QStringLiteral("4"), QStringLiteral("1"), QStringLiteral("3")}));
    // A query without an embedding gives the newest, oldest of them first.
    EXPECT_EQ(ids(store.relevantEntries(QStringLiteral("..."), 2)),
              (QStringList{QStringLiteral("3"), QStringLiteral("4")}));
    // A limit of 0 gives nothing, even though two entries match fully.
    EXPECT_TRUE(store.relevantEntries(QStringLiteral("parser"), 0).isEmpty());

    // Filled to one short of full on disk (each addition saves the whole file),
    // then two more through a store that reads it.
    QJsonObject file = QJsonDocument::fromJson(readAll(store.semanticURL())).object();
    QJsonArray planted = file.value(QStringLiteral("entries")).toArray();
    const QJsonObject newest = planted.last().toObject();
    // Entries 5 to 499 are copies of entry "4" under fresh ids. With the four already there the
    // file holds 499.
    for (int i = 5; i <= 499; ++i) {
        QJsonObject entry = newest;
        entry.insert(QStringLiteral("id"), QUuid::createUuid().toString(QUuid::WithoutBraces));
        entry.insert(QStringLiteral("conversationId"), QString::number(i));
        planted.append(entry);
    }
    file.insert(QStringLiteral("entries"), planted);
    home.write(QStringLiteral("project/.tolva/memory/semantic.json"), QJsonDocument(file).toJson());
    SemanticMemoryStore reopened(project(), clock, embedder);
    reopened.addEntry(QStringLiteral("500"), QStringLiteral("parser"), QStringLiteral("done"), QString());
    reopened.addEntry(QStringLiteral("501"), QStringLiteral("parser"), QStringLiteral("done"), QString());
    const QList<SemanticMemoryEntry> all = reopened.loadEntries();
    ASSERT_EQ(all.size(), 500);
    // 499 entries and two more make 501, one over the cap, so "1" is dropped and "2" becomes the
    // oldest.
    EXPECT_EQ(all.first().conversationId, QStringLiteral("2"));
    EXPECT_EQ(all.last().conversationId, QStringLiteral("501"));
}

TEST_F(ProjectMemoryStores, SemanticEntriesWithoutTheOptionalKeysRead) {
    home.write(
        QStringLiteral("project/.tolva/memory/semantic.json"),
        R"({"entries":[{"id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","conversationId":"C","timestamp":"t",
                   "text":"User: hi","vector":[0.5,0.25]}]})");
    SemanticMemoryStore store(project(), clock);
    const QList<SemanticMemoryEntry> entries = store.loadEntries();
    ASSERT_EQ(entries.size(), 1);
    // Both 0.5 and 0.25 are exact in binary, so the floats can be compared for equality.
    EXPECT_EQ(entries[0].vector, (QList<float>{0.5f, 0.25f}));
    // A missing strength stays empty and is not filled in with the 1.0 that new entries get.
    EXPECT_EQ(entries[0].strength, std::nullopt);

    home.write(
        QStringLiteral("project/.tolva/memory/semantic.json"),
        R"({"entries":[{"id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","conversationId":"C","timestamp":"t",
                   "text":"User: hi"}]})");
    // The vector is required, unlike the strength. The same store object sees the rewritten file,
    // so loadEntries reads from disk again and not from a copy in memory.
    EXPECT_TRUE(store.loadEntries().isEmpty());
}

TEST(HashedTrigramEmbedder, WordsMakeUnitVectorsAndAlikeTextsScoreHigher) {
    const TextEmbedder& embedder = TextEmbedder::local();
    EXPECT_EQ(embedder.embed(QString()), std::nullopt);
    // Text made only of punctuation and spaces has no words, and counts as empty.
    EXPECT_EQ(embedder.embed(QStringLiteral(" ?! ... ")), std::nullopt);

    // These two share words but differ in case, order and the ending of "crash", while the third
    // text is about something else.
    const auto parser = embedder.embed(QStringLiteral("Fix the parser crash"));
    const auto parsing = embedder.embed(QStringLiteral("the PARSER crashes"));
    const auto network = embedder.embed(QStringLiteral("configure network proxy"));
    // Stops the test here if one is empty, because the lines below dereference all three.
    ASSERT_TRUE(parser && parsing && network);
    EXPECT_EQ(parser->size(), HashedTrigramEmbedder::kDimension);
    EXPECT_GT(SemanticMemoryStore::cosineSimilarity(*parser, *parsing),
              SemanticMemoryStore::cosineSimilarity(*parser, *network));
    // The sum of many rounded float products need not be exactly 1, hence the tolerance.
    EXPECT_NEAR(SemanticMemoryStore::cosineSimilarity(*parser, *parser), 1.0f, 1e-5);
    // The same text always gives the same vector, across runs.
    EXPECT_EQ(embedder.embed(QStringLiteral("Fix the parser crash")), parser);
}

} // namespace
} // namespace tolva
