/*
 * Checks the memory store against real SQLite files in a temporary home: the ranking, the counting
 * of uses, the search data kept beside the rows, the embedding cache, pruning, and calls that
 * overlap. A manual clock decides the age of a memory, and a table embedder or the local one
 * supplies the vectors. The sqlite3 helper plays another program that reads or writes the same
 * file behind the store's back. The last part holds the search to a slow, plain version of the
 * same ranking and asks for equal results down to the float.
 */
#include "brain/advanced_memory_store.h"
#include "brain/memory_graph.h"
#include "brain/sqlite_memory_db.h"
#include "core/uuid_text.h"
#include "support/fixed_dates.h"
#include "support/qt_printers.h"
#include "support/sqlite_cli.h"
#include "support/temporary_home.h"
#include "table_embedder.h"

#include <QCoroTask>
#include <QDir>
#include <algorithm>
#include <bit>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <vector>

namespace tolva {
namespace {

using test::TableEmbedder;

using test::kDay;

// Runs the event loop until the task is done and hands back its result, so a test body can stay an
// ordinary function.
template<typename T> T await(QCoro::Task<T>&& task) {
    return QCoro::waitFor(std::move(task));
}

// Gives each test its own home, clock and embedder, so no file or time carries over. The stores
// are made in the test bodies and are gone before these members are.
class MemoryStore : public ::testing::Test {
protected:
    QString folder(const QString& name = QStringLiteral("project")) const { return home.file(name); }
    QString projectFile(const QString& name = QStringLiteral("project")) const {
        return folder(name) + QStringLiteral("/.tolva/memory.sqlite");
    }
    QString globalFile() const { return home.file(QStringLiteral(".tolva/memory.sqlite")); }

    // A store of the project `name`, whose folder is made first: the store never makes it.
    std::shared_ptr<AdvancedMemoryStore> makeStore(const QString& name = QStringLiteral("project"),
                                                   const TextEmbedder* with = nullptr) {
        // Without an embedder of its own a store gets the fixture's table, which is empty until a
        // test fills it.
        return AdvancedMemoryStore::create(home.folder(name), {}, with ? *with : embedder, clock);
    }
    // Stores a memory as it would have been stored `age` seconds before now.
    bool addAged(AdvancedMemoryStore& store, MemoryTier tier, const QString& content, double age,
                 MemoryImportance importance = MemoryImportance::normal) {
        const Date now = clock.now();
        clock.setNow(now.addingSeconds(-age));
        // The add has to finish before the clock is put back, or the memory could be stamped with
        // the present. The result tells whether the new memory stayed, not merely that the call
        // ended.
        const bool kept = await(store.addEntry(tier, content, {}, importance, std::nullopt));
        clock.setNow(now);
        return kept;
    }
    QStringList contents(const QList<MemorySearchResult>& results) const {
        QStringList texts;
        for (const MemorySearchResult& result : results) {
            // Keeps the order of the results, since the ranking tests compare order as well as
            // content.
            texts.append(result.entry.content);
        }
        return texts;
    }

    test::TemporaryHome home;
    ManualClock clock{Date::fromUnixSeconds(1765792800)};
    TableEmbedder embedder;
};

TEST_F(MemoryStore, TheHybridScoreAddsItsTermsAsWeighted) {
    // The vectors are chosen for their cosines: "vectored" and "flat" are equal and give 1, while
    // "deep" has three numbers and cannot be compared with two.
    embedder.table = {{QStringLiteral("vectored"), {1, 0}},
                      {QStringLiteral("flat"), {1, 0}},
                      {QStringLiteral("deep"), {1, 0, 0}}};
    struct Case {
        const char* name;
        QString content;
        QString query;
        double age;
        MemoryImportance importance;
        int accesses;
        float expected;
    };
    const auto normal = MemoryImportance::normal;
    // The cases build on a plain new memory, whose recency alone gives 0.15. One of two query
    // words adds 0.25 * 0.5, an equal vector 0.6, pinning 0.3 and three accesses 0.1. A day halves
    // the recency to 0.075. Low importance takes away 0.05, so 0.15 becomes 0.1, but a long
    // forgotten low memory stops at 0 and does not go negative.
    const Case cases[] = {
        {"one of two words shared", "alpha beta", "alpha gamma", 0, normal, 0, 0.25f * 0.5f + 0.15f},
        {"stored just now", "zeta", "omega", 0, normal, 0, 0.15f},
        {"a day old", "zeta", "omega", kDay, normal, 0, 0.075f},
        {"pinned", "zeta", "omega", 0, MemoryImportance::pinned, 0, 0.45f},
        {"low", "zeta", "omega", 0, MemoryImportance::low, 0, 0.1f},
        {"low and long forgotten", "zeta", "omega", 1000 * kDay, MemoryImportance::low, 0, 0.0f},
        {"three accesses", "zeta", "omega", 0, normal, 3, 0.25f},
        {"the same vector", "flat zeta", "vectored", 0, normal, 0, 0.6f + 0.15f},
        {"vectors of unequal length", "deep zeta", "vectored", 0, normal, 0, 0.15f},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A project of its own per case, so that the search finds exactly one memory and its score
        // stands alone.
        const QString name = QStringLiteral("case%1").arg(n++);
        const auto store = makeStore(name);
        ASSERT_TRUE(addAged(*store, MemoryTier::project, c.content, c.age, c.importance));
        for (int i = 0; i < c.accesses; ++i) {
            // The count is raised in the file itself, because a search made to raise it would also
            // move the time of last access.
            test::sqlite3(projectFile(name),
                          QStringLiteral("UPDATE memories SET access_count = access_count + 1"));
        }
        const QList<MemorySearchResult> results = await(store->search(c.query, MemoryTier::project, 5));
        ASSERT_EQ(results.size(), 1);
        EXPECT_FLOAT_EQ(results[0].score, c.expected);
        EXPECT_EQ(results[0].source, QStringLiteral("project"));
    }
}

TEST_F(MemoryStore, ReRankingPrefersWhatIsNotAlreadyChosenAndStopsAtTheMinimum) {
    // A twin matches the query fully and "other" stands at a right angle to it, so relevance and
    // likeness can be set against each other.
    embedder.table = {{QStringLiteral("probe"), {1, 0}},
                      {QStringLiteral("twin"), {1, 0}},
                      {QStringLiteral("other"), {0, 1}}};
    struct Row {
        MemoryTier tier;
        QString content;
        double age;
        MemoryImportance importance;
    };
    struct Case {
        const char* name;
        QList<Row> rows; // added in this order
        int topK;
        QStringList expected;
    };
    const auto project = MemoryTier::project;
    const auto normal = MemoryImportance::normal;
    const auto pinned = MemoryImportance::pinned;
    // Ten thousand days and one second more give the same recency, so the scores tie.
    const double long_ = 10000 * kDay;
    // In the first case both twins score 0.6 and the pinned one 0.15 + 0.3 = 0.45. The newer twin
    // goes first. The older one is then worth 0.7 * 0.6 - 0.3 * 1 = 0.12 against 0.7 * 0.45 =
    // 0.315, so the pinned one passes it. The next two cases have no vectors and equal scores of
    // 0.3, so order alone decides. In the last two a normal memory of that age scores about 0,
    // which is enough for the first place but not for a later one.
    const Case cases[] = {
        {"an identical vector waits behind a less relevant different one",
         {{project, "older twin", long_ + 1, normal},
          {project, "newer twin", long_, normal},
          {project, "pinned other", 0, pinned}},
         5,
         {"newer twin", "pinned other", "older twin"}},
        {"equal scores go in gathering order: session, project newest first, global",
         {{MemoryTier::global, "global", long_, pinned},
          {project, "older project", long_ + 1, pinned},
          {MemoryTier::session, "session", long_, pinned},
          {project, "newer project", long_, pinned}},
         5,
         {"session", "newer project", "older project", "global"}},
        {"the tie goes to the earliest, and topK bounds the answer",
         {{project, "first", long_ + 2, pinned},
          {project, "second", long_ + 1, pinned},
          {project, "third", long_, pinned}},
         2,
         {"third", "second"}},
        {"the best is returned even below the minimum",
         {{project, "forgotten", long_, normal}},
         5,
         {"forgotten"}},
        {"nothing below the minimum follows it",
         {{project, "kept", 0, pinned},
          {project, "faded", long_, normal},
          {project, "gone", 40 * kDay, normal}},
         5,
         {"kept"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto store = makeStore(QStringLiteral("mmr%1").arg(n++));
        // The global tier of one case must not reach the next.
        for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
            // SQLite's two side files go with the database: a leftover log would belong to a file
            // that is no longer there.
            QFile::remove(globalFile() + suffix);
        }
        for (const Row& row : c.rows) {
            ASSERT_TRUE(addAged(*store, row.tier, row.content, row.age, row.importance));
        }
        // No tier is given, so the session, the project and the global memories compete in one
        // ranking.
        EXPECT_EQ(contents(await(store->search(QStringLiteral("probe"), std::nullopt, c.topK))), c.expected);
    }
}

TEST_F(MemoryStore, ASearchCountsWhatItReturnsInTheFileAndShowsTheValuesBefore) {
    const auto store = makeStore(QStringLiteral("project"), &TextEmbedder::local());
    ASSERT_TRUE(addAged(*store, MemoryTier::project, QStringLiteral("red apple pie"), 3 * 3600));
    ASSERT_TRUE(addAged(*store, MemoryTier::project, QStringLiteral("green apple tree"), 2 * 3600));
    ASSERT_TRUE(addAged(*store, MemoryTier::project, QStringLiteral("blue sky"), 3600));
    // Reads the rows as text, oldest first, past the store, so the test sees what is in the file
    // and not what the store remembers.
    const auto accesses = [&] {
        return test::sqlite3(projectFile(),
                             QStringLiteral("SELECT content, access_count, last_accessed FROM memories "
                                            "ORDER BY timestamp"));
    };
    const QString before = accesses();
    // A search of another tier finds nothing and must leave the project's counts as they were.
    EXPECT_TRUE(await(store->search(QStringLiteral("apple"), MemoryTier::global, 5)).isEmpty());
    EXPECT_EQ(accesses(), before);

    // Moves time on, so that a use written now can be told from the time the memory was stored.
    clock.setNow(clock.now().addingSeconds(60));
    const QList<MemorySearchResult> results =
        await(store->search(QStringLiteral("apple"), MemoryTier::project, 2));
    QStringList returned = contents(results);
    // Which of the two ranks higher does not matter here, so the texts are sorted before they are
    // compared.
    returned.sort();
    ASSERT_EQ(returned, (QStringList{QStringLiteral("green apple tree"), QStringLiteral("red apple pie")}));
    for (const MemorySearchResult& result : results) {
        // The answer carries the values from before this search: no uses yet, and a last access
        // equal to the time of storing.
        EXPECT_EQ(result.entry.accessCount, 0);
        EXPECT_EQ(result.entry.lastAccessed, result.entry.timestamp);
    }
    const QString now = QString::number(clock.now().unixSeconds(), 'f', 1);
    // The sky memory was stored an hour before the old present, and the clock has moved 60 seconds
    // since; not being returned, it keeps that time. One decimal matches the way sqlite3 prints
    // these whole seconds.
    const QString stored = QString::number(clock.now().unixSeconds() - 3600 - 60, 'f', 1);
    // The uses are written after the answer, before the store's next operation.
    await(store->open());
    EXPECT_EQ(accesses(),
              QStringLiteral("red apple pie|1|%1\ngreen apple tree|1|%1\nblue sky|0|%2").arg(now, stored));

    // The next search starts from the counted values.
    const QList<MemorySearchResult> again =
        await(store->search(QStringLiteral("apple"), MemoryTier::project, 1));
    ASSERT_EQ(again.size(), 1);
    // One use, not two: this answer shows the count left by the earlier search and not its own.
    EXPECT_EQ(again[0].entry.accessCount, 1);
    EXPECT_EQ(again[0].entry.lastAccessed, clock.now());
}

// The search keeps what it reads beside the rows in the file: a row another
// program inserts, rewrites or deletes between two searches counts in the next
// one, a restart reads the kept data, and a file whose search data is missing
// (an older version's) or does not match its rows is searched as its rows say.
// A top 10 holds every row of the tier, so what it finds is what the rows are.
TEST_F(MemoryStore, SearchesFollowTheRowsWhoeverWroteThem) {
    // Sorted, because this test asks which rows are found and not how they rank.
    const auto found = [&](const std::shared_ptr<AdvancedMemoryStore>& store) {
        QStringList texts = contents(await(store->search(QStringLiteral("apple"), MemoryTier::project, 10)));
        texts.sort();
        return texts;
    };
    {
        // The inner scope ends this store, so the next one has to start from the file alone.
        const auto store = makeStore(QStringLiteral("project"), &TextEmbedder::local());
        ASSERT_TRUE(addAged(*store, MemoryTier::project, QStringLiteral("red apple pie"), 3 * 3600));
        ASSERT_TRUE(addAged(*store, MemoryTier::project, QStringLiteral("green apple tree"), 2 * 3600));
        ASSERT_TRUE(addAged(*store, MemoryTier::project, QStringLiteral("blue sky"), 3600));
        EXPECT_EQ(found(store), (QStringList{QStringLiteral("blue sky"), QStringLiteral("green apple tree"),
                                             QStringLiteral("red apple pie")}));

        // Rewrites one row, deletes one and inserts one while the store is open. The search after
        // it must find the new text and the new row and no longer the deleted one.
        test::sqlite3(
            projectFile(),
            QStringLiteral("UPDATE memories SET content = 'blue apple sky' WHERE content = 'blue sky';"
                           "DELETE FROM memories WHERE content = 'red apple pie';"
                           "INSERT INTO memories VALUES ('A1B2C3D4-0000-4000-8000-000000000001', 'project',"
                           " 1765792000, 'apple juice', '[]', 1, 0, 1765792000, NULL, NULL)"));
        EXPECT_EQ(found(store), (QStringList{QStringLiteral("apple juice"), QStringLiteral("blue apple sky"),
                                             QStringLiteral("green apple tree")}));
    }
    const QStringList expected{QStringLiteral("apple juice"), QStringLiteral("blue apple sky"),
                               QStringLiteral("green apple tree")};
    EXPECT_EQ(found(makeStore(QStringLiteral("project"), &TextEmbedder::local())), expected)
        << "after a restart";

    // A delete the kept data never heard of (as in a file restored from a copy),
    // then a file without any kept data.
    test::sqlite3(projectFile(), QStringLiteral("DROP TRIGGER memory_search_deleted;"
                                                "DELETE FROM memories WHERE content = 'apple juice'"));
    const QStringList left{QStringLiteral("blue apple sky"), QStringLiteral("green apple tree")};
    EXPECT_EQ(found(makeStore(QStringLiteral("project"), &TextEmbedder::local())), left) << "unlogged";
    QString drop;
    // Asks the schema for the names instead of listing them here, so that a table or trigger added
    // under this prefix is dropped too.
    const QString kept =
        test::sqlite3(projectFile(), QStringLiteral("SELECT type, name FROM sqlite_schema WHERE name "
                                                    "LIKE 'memory_search%' AND type IN ('table', "
                                                    "'trigger')"));
    for (const QString& row : kept.split(u'\n')) {
        // Each row reads "type|name". IF EXISTS is needed because dropping a table can take other
        // things on the list with it.
        drop += QStringLiteral("DROP %1 IF EXISTS %2;").arg(row.section(u'|', 0, 0), row.section(u'|', 1));
    }
    test::sqlite3(projectFile(), drop);
    EXPECT_EQ(found(makeStore(QStringLiteral("project"), &TextEmbedder::local())), left) << "an older file";
}

TEST_F(MemoryStore, TheEmbeddingCacheDropsAQuarterWhenFull) {
    const auto store = makeStore(QStringLiteral("project"), &TextEmbedder::local());
    // The session tier is empty, so what these searches leave in the cache is the vectors of their
    // 500 different queries.
    for (int n = 0; n < 500; ++n) {
        await(store->search(QStringLiteral("query number %1").arg(n), MemoryTier::session));
    }
    await(store->search(QStringLiteral("query number 7"), MemoryTier::session));
    // A query already in the cache is found there and neither adds to it nor clears space.
    EXPECT_EQ(await(store->embeddingCacheSize()), 500);
    await(store->search(QStringLiteral("one more"), MemoryTier::session));
    // A quarter of 500 is 125, so 375 stay and the new query makes 376.
    EXPECT_EQ(await(store->embeddingCacheSize()), 376);
}

TEST_F(MemoryStore, AddingBeyondTheLimitPrunesTheOldestUnpinnedAndSaysWhetherTheNewOneStayed) {
    const auto store = makeStore(QStringLiteral("project"), &TextEmbedder::local());
    ASSERT_TRUE(
        addAged(*store, MemoryTier::project, QStringLiteral("memory 0"), 2000, MemoryImportance::pinned));
    for (int n = 1; n < 1000; ++n) {
        // Ages fall from 1999 to 1001 seconds, so "memory 1" is the oldest that is not pinned.
        // Only the pinned "memory 0" is older.
        ASSERT_TRUE(addAged(*store, MemoryTier::project, QStringLiteral("memory %1").arg(n), 2000 - n));
    }
    EXPECT_EQ(await(store->projectCount()), 1000);
    EXPECT_TRUE(addAged(*store, MemoryTier::project, QStringLiteral("memory 1000"), 0));
    // The sums count matches: 1000 rows in all, the pinned one still there, "memory 1" gone and
    // the new one kept.
    EXPECT_EQ(
        test::sqlite3(projectFile(), QStringLiteral("SELECT count(*), sum(content = 'memory 0'), "
                                                    "sum(content = 'memory 1'), sum(content = 'memory 1000') "
                                                    "FROM memories")),
        QStringLiteral("1000|1|0|1"));

    for (int n = 0; n < 500; ++n) {
        ASSERT_TRUE(addAged(*store, MemoryTier::global, QStringLiteral("pinned %1").arg(n), 600 - n,
                            MemoryImportance::pinned));
    }
    // The global tier holds 500. With all of them pinned, the new memory is the one row that may
    // go, so it is pruned at once and the call says false. High importance does not protect it;
    // pinning would.
    EXPECT_FALSE(addAged(*store, MemoryTier::global, QStringLiteral("important"), 0, MemoryImportance::high));
    EXPECT_EQ(test::sqlite3(globalFile(),
                            QStringLiteral("SELECT count(*), sum(content = 'important') FROM memories")),
              QStringLiteral("500|0"));

    // Without a project folder there is no project tier to store in.
    const auto homeless = AdvancedMemoryStore::create(QString(), {}, TextEmbedder::local(), clock);
    // The call ends normally and says false, so a caller learns that the memory was not kept.
    EXPECT_FALSE(await(homeless->addEntry(MemoryTier::project, QStringLiteral("lost"), {},
                                          MemoryImportance::high, std::nullopt)));
    EXPECT_EQ(await(homeless->projectCount()), 0);
}

TEST_F(MemoryStore, CallsMadeBeforeOpenHasFinishedWaitForIt) {
    {
        // The row is planted before the store exists, and the scope closes the database first. The
        // folder is made by hand because SQLite does not create folders.
        QDir().mkpath(folder() + QStringLiteral("/.tolva"));
        SQLiteMemoryDB db(projectFile());
        db.createTablesIfNeeded();
        const Date then = clock.now().addingSeconds(-60);
        db.insert(AdvancedMemoryEntry{QUuid::createUuid(),
                                      MemoryTier::project,
                                      then,
                                      QStringLiteral("planted"),
                                      {},
                                      MemoryImportance::normal,
                                      0,
                                      then,
                                      std::nullopt,
                                      std::nullopt});
    }
    const auto store = makeStore();
    (void)store->open();
    // Both calls are started before either is waited for, and before the opening was waited for.
    // The search has to see the planted row from the file as well as the memory added just ahead
    // of it.
    QCoro::Task<bool> added = store->addEntry(MemoryTier::project, QStringLiteral("first remember"), {},
                                              MemoryImportance::high, QStringLiteral("C-1"));
    QCoro::Task<QList<MemorySearchResult>> found =
        store->search(QStringLiteral("planted"), MemoryTier::project, 5);
    EXPECT_TRUE(await(std::move(added)));
    // The planted row has the query's word and scores about 0.25 + 0.15. The other shares no word,
    // and its high importance does not make up for that.
    EXPECT_EQ(contents(await(std::move(found))),
              (QStringList{QStringLiteral("planted"), QStringLiteral("first remember")}));
}

TEST_F(MemoryStore, StoreWritesAndGraphReadsSideBySideLeaveASoundFile) {
    const auto store = makeStore(QStringLiteral("project"), &TextEmbedder::local());
    const auto graph = MemoryGraph::create(folder());
    std::vector<QCoro::Task<bool>> adds;
    std::vector<QCoro::Task<int>> reads;
    // All 80 tasks are started before the first is waited for, so that writes and reads can
    // overlap.
    for (int n = 0; n < 40; ++n) {
        adds.push_back(store->addEntry(MemoryTier::project, QStringLiteral("fact %1").arg(n),
                                       {QStringLiteral("x")}, MemoryImportance::normal, std::nullopt));
        reads.push_back(graph->edgeCount());
    }
    for (auto& add : adds) {
        EXPECT_TRUE(await(std::move(add)));
    }
    for (auto& read : reads) {
        // Nobody adds an edge, so a reading disturbed by the writes would show as another number
        // or an error.
        EXPECT_EQ(await(std::move(read)), 0);
    }
    EXPECT_EQ(test::sqlite3(projectFile(), QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
    // A sound file could still have lost a write, so the rows are counted too.
    EXPECT_EQ(test::sqlite3(projectFile(), QStringLiteral("SELECT count(*) FROM memories")),
              QStringLiteral("40"));
}

// ---- the fast search against a plain reading of the ranking ----

struct Expected {
    QUuid id;
    float score;
    QString source;
    bool operator==(const Expected&) const = default;
};

// GoogleTest calls this when a comparison fails. The bits are shown in hex because two different
// floats can print as the same decimal. The stream goes back to decimal afterwards, since the rest
// of the message uses it too.
void PrintTo(const Expected& e, std::ostream* out) {
    *out << e.source.toStdString() << ' ' << uuidText(e.id).left(8).toStdString() << ' ' << e.score << " (0x"
         << std::hex << std::bit_cast<quint32>(e.score) << std::dec << ')';
}

// Every candidate scored, a stable sort, and maximal marginal relevance as the
// steps read: each round looks at every remaining candidate and every chosen one.
QList<Expected> plainSearch(const AdvancedMemoryStoreConfig& config, const TextEmbedder& embedder,
                            const QString& query, Date now, int topK,
                            const QList<AdvancedMemoryEntry>& entries) {
    const std::optional<QList<float>> q = embedder.embed(query);
    const QSet<QString> words = MemoryRanking::tokenize(query);
    QList<std::pair<AdvancedMemoryEntry, float>> scored;
    for (const AdvancedMemoryEntry& e : entries) {
        // No cosine is not the same as a cosine of 0: it is passed on as absent when the query or
        // the memory has no vector, and relevance decides what that means.
        const std::optional<float> cosine =
            q && e.vector ? std::optional(cosineSimilarity(*q, *e.vector)) : std::nullopt;
        scored.append({e, MemoryRanking::relevance(config, cosine,
                                                   MemoryRanking::keywordScore(words, e.content), now, e)});
    }
    // The sort must be stable: equal scores keep the order in which the entries were gathered,
    // which is the tie rule under test.
    std::stable_sort(scored.begin(), scored.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    QList<std::pair<AdvancedMemoryEntry, float>> chosen;
    if (scored.isEmpty()) {
        return {};
    }
    // The best one is taken without a look at the minimum or at topK, so a list that is not empty
    // always gives an answer.
    chosen.append(scored.takeFirst());
    while (chosen.size() < topK && !scored.isEmpty()) {
        // Starts at the lowest float, not at 0, because the value below can be negative: relevance
        // 0.3 beside an identical vector gives 0.21 - 0.3 = -0.09.
        float best = -std::numeric_limits<float>::max();
        qsizetype winner = -1;
        for (qsizetype i = 0; i < scored.size(); ++i) {
            // Starts at 0, so a vector pointing away from those chosen earns no bonus. It counts
            // the same as one that has nothing in common with them, or none at all.
            float maxSim = 0;
            for (const auto& [picked, score] : chosen) {
                const float sim = scored[i].first.vector && picked.vector
                                      ? cosineSimilarity(*scored[i].first.vector, *picked.vector)
                                      : 0.0f;
                if (sim > maxSim) {
                    maxSim = sim;
                }
            }
            const float mmr = 0.7f * scored[i].second - (1.0f - 0.7f) * maxSim;
            // Strictly greater, so on a tie the earlier candidate wins, which is the one with the
            // higher relevance or the earlier place.
            if (mmr > best) {
                best = mmr;
                winner = i;
            }
        }
        // If no value compared greater, as with NaN, the first candidate is taken, so the index
        // stays valid.
        const auto next = scored.takeAt(winner < 0 ? 0 : winner);
        // The minimum is held against the relevance, not against the value lowered for likeness.
        // The first pick below it ends the whole selection, even with candidates left. Written as
        // a negated >=, the test also stops at NaN.
        if (!(next.second >= config.minRelevanceScore)) {
            break;
        }
        chosen.append(next);
    }
    QList<Expected> expected;
    for (const auto& [entry, score] : chosen) {
        expected.append(Expected{entry.id, score, rawValue(entry.tier)});
    }
    return expected;
}

TEST_F(MemoryStore, EachStoreOfAFileSearchesWhatAnotherStoreBroughtIn) {
    // Two stores of one project, as two windows of it would have: each brings
    // the search data up to what anyone wrote, and empties the log of it.
    const TextEmbedder& local = TextEmbedder::local();
    const auto first = makeStore(QStringLiteral("project"), &local);
    const auto second = makeStore(QStringLiteral("project"), &local);
    int age = 0;
    for (const char* content :
         {"amber lake stone", "amber hill road", "amber field song", "quiet amber night"}) {
        // Each memory is 5000 seconds older than the one before it, so no two share a recency.
        ASSERT_TRUE(addAged(*first, MemoryTier::project, QString::fromLatin1(content), age += 5000));
    }
    const QString query = QStringLiteral("amber");
    const auto agrees = [&](AdvancedMemoryStore& store, const char* step) {
        // The rows are read before the search runs, because the search raises their counts and a
        // later reading would score them differently.
        const QList<Expected> expected = plainSearch(store.config(), local, query, clock.now(), 10,
                                                     await(store.allEntries(MemoryTier::project)));
        QList<Expected> got;
        for (const MemorySearchResult& r : await(store.search(query, MemoryTier::project, 10))) {
            got.append(Expected{r.entry.id, r.score, r.source});
        }
        EXPECT_EQ(got, expected) << step;
        // The uses the search counted are written after its answer: the other
        // store's readings come after them.
        await(store.projectCount());
    };
    agrees(*first, "the first store makes the search data");
    agrees(*second, "the second reads it");

    // Changes the score of one row and removes another, so both a rewrite and a delete have to
    // reach the search data.
    test::sqlite3(projectFile(), QStringLiteral("UPDATE memories SET importance = 3, access_count = 9 WHERE "
                                                "content LIKE '%hill%'; DELETE FROM memories WHERE content "
                                                "LIKE '%lake%'"));
    agrees(*second, "the second brings in another program's writes");
    agrees(*first, "the first finds them brought in");

    // Each adds a row after the other brought in one: no slot serves two rows.
    ASSERT_TRUE(addAged(*first, MemoryTier::project, QStringLiteral("amber river light"), 10));
    agrees(*second, "the second brings in the first's row");
    ASSERT_TRUE(addAged(*second, MemoryTier::project, QStringLiteral("amber cloud"), 20));
    agrees(*first, "the first brings in the second's row");
    agrees(*second, "the second finds it brought in");
}

TEST_F(MemoryStore, TheFastSearchGivesWhatThePlainReadingGives) {
    // The fixed seed gives the same words, ages and queries at each run. The ids, and the rows
    // that SQL picks at random further down, still differ between runs.
    std::mt19937 random(20260215);
    // Gives a number from 0 up to but not including `below`, which must be above 0.
    const auto pick = [&](int below) { return int(random() % unsigned(below)); };
    const char* syllables[] = {"ka", "lo", "mi", "ne", "sa", "tu", "ri", "vo", "pe", "da",
                               "gu", "zo", "fi", "ha", "ju", "be", "co", "xi", "wa", "ny"};
    QStringList vocabulary;
    // Words have two or three syllables. The 20 syllables make 400 different pairs alone, so 300
    // distinct words can be found and the loop ends.
    while (vocabulary.size() < 300) {
        QString word;
        for (int s = 2 + pick(2); s > 0; --s) {
            word += QLatin1String(syllables[pick(20)]);
        }
        if (!vocabulary.contains(word)) {
            vocabulary.append(word);
        }
    }
    // Joins between `least` and `most` words, both included. Words may repeat within a text.
    const auto text = [&](int least, int most) {
        QStringList words;
        for (int n = least + pick(most - least + 1); n > 0; --n) {
            words.append(vocabulary[pick(int(vocabulary.size()))]);
        }
        return words.join(u' ');
    };
    const TextEmbedder& local = TextEmbedder::local();
    const auto randomEntry = [&](MemoryTier tier, const QList<AdvancedMemoryEntry>& earlier) {
        AdvancedMemoryEntry e;
        e.id = QUuid::createUuid();
        e.tier = tier;
        // Spreads the ages over 40 million seconds, about 463 days, with thousandths, so recency
        // runs from full to almost nothing.
        e.timestamp =
            clock.now().addingSeconds(-double(random() % 40000000u) - double(random() % 1000u) / 1000);
        const int kind = pick(100);
        // About 3 in 100 copy the text and the vector of an earlier entry, to bring up near ties
        // and the full penalty for likeness.
        if (kind < 3 && !earlier.isEmpty()) {
            const AdvancedMemoryEntry& twin = earlier[pick(int(earlier.size()))];
            e.content = twin.content;
            e.vector = twin.vector;
        } else {
            e.content = text(3, 30);
            // The rare kinds are kept in on purpose: some have no vector, some a vector of three
            // numbers that does not fit the query's, and the rest a real one.
            e.vector = kind < 6   ? std::nullopt
                       : kind < 8 ? std::optional(QList<float>{0.5f, 0.25f, 1.0f})
                                  : local.embed(e.content);
        }
        const int weight = pick(10);
        e.importance = weight < 1   ? MemoryImportance::low
                       : weight < 7 ? MemoryImportance::normal
                       : weight < 9 ? MemoryImportance::high
                                    : MemoryImportance::pinned;
        e.accessCount = pick(3) == 0 ? pick(20) : 0;
        e.lastAccessed = e.timestamp;
        return e;
    };
    const auto plant = [&](const QString& file, MemoryTier tier, int count) {
        QDir().mkpath(QFileInfo(file).path());
        SQLiteMemoryDB db(file);
        db.createTablesIfNeeded();
        QList<AdvancedMemoryEntry> planted;
        // One transaction for all the rows spares a commit for each insert, which would make
        // planting thousands slow.
        db.inTransaction([&] {
            for (int n = 0; n < count; ++n) {
                // The entries planted so far are passed in, so that a copy always has its original
                // in the same tier.
                planted.append(randomEntry(tier, planted));
                db.insert(planted.last());
            }
        });
    };
    // Four times the embedding cache, so the search meets evicted vectors.
    plant(projectFile(), MemoryTier::project, 2000);
    plant(globalFile(), MemoryTier::global, 300);

    const auto store = makeStore(QStringLiteral("project"), &local);
    for (int n = 0; n < 30; ++n) {
        addAged(*store, MemoryTier::session, text(2, 12), double(pick(200000)), MemoryImportance(pick(4)));
    }
    for (int round = 0; round < 14; ++round) {
        SCOPED_TRACE(round);
        // Time moves forward between rounds, so scores kept from an earlier search would no longer
        // be right.
        clock.setNow(clock.now().addingSeconds(pick(100000)));
        // Two of the five places hold no tier, so a search across all of them comes up more often
        // than a search of one.
        const std::optional<MemoryTier> tier = std::array<std::optional<MemoryTier>, 5>{
            std::nullopt, std::nullopt, MemoryTier::project, MemoryTier::global,
            MemoryTier::session}[size_t(pick(5))];
        const int topK = std::array{1, 4, 10}[size_t(pick(3))];
        // Two rounds are fixed: an empty query, and a word that no planted text contains, so that
        // no keyword can match.
        const QString query = round == 3   ? QString()
                              : round == 5 ? QStringLiteral("unknownword")
                                           : text(1, 6);

        QList<AdvancedMemoryEntry> gathered;
        // The tiers are gathered in the order of the enum. The stable sort turns this order into
        // the tie rule, so it has to match the store's own.
        for (const MemoryTier t : allCases<MemoryTier>()) {
            if (!tier || *tier == t) {
                gathered += await(store->allEntries(t));
            }
        }
        const QList<Expected> expected =
            plainSearch(store->config(), local, query, clock.now(), topK, gathered);
        QList<Expected> got;
        for (const MemorySearchResult& r : await(store->search(query, tier, topK))) {
            got.append(Expected{r.entry.id, r.score, r.source});
        }
        // Stops the test at the first difference, since the rounds after it would write on top of
        // a wrong answer.
        ASSERT_EQ(got, expected) << query.toStdString();

        // Writes of the store's own, and of another program, between searches.
        switch (round % 5) {
        case 0:
            // Goes to the global tier in rounds 0 and 5 and to the project in round 10, so both
            // files get a row of the store's own.
            addAged(*store, round == 10 ? MemoryTier::project : MemoryTier::global, text(3, 20), 0,
                    MemoryImportance::high);
            break;
        case 1:
            // One row is picked at random and may never have been in an answer; the next is the
            // top answer, whose loss the following search is most likely to feel.
            await(store->deleteEntry(gathered[pick(int(gathered.size()))].id, MemoryTier::project));
            await(store->deleteEntry(got.first().id, got.first().source == u"session" ? MemoryTier::session
                                                                                      : MemoryTier::project));
            break;
        case 2:
            // Lowers the importance of the top answer, so that a score remembered from before
            // would now be too high.
            await(store->updateImportance(got.first().id, MemoryTier::project, MemoryImportance::low));
            break;
        case 3: {
            // A memory much like the last answer's first, so that it competes for the next one.
            const QString content =
                got.isEmpty() ? text(3, 20) : text(1, 3) + u' ' + gathered.first().content;
            const QByteArray vector = SQLiteMemoryDB::encodeVector(local.embed(content));
            // Raises 40 random rows, deletes 20 and inserts one, all past the store. The texts
            // consist of plain syllables and spaces, so they need no quoting inside the SQL. The
            // arguments are filled in by one call, so none is searched for placeholders, and %2
            // serves as both the time stored and the time last used.
            test::sqlite3(projectFile(),
                          QStringLiteral(
                              "UPDATE memories SET importance = 3, access_count = 9 WHERE "
                              "rowid IN (SELECT rowid FROM memories ORDER BY random() "
                              "LIMIT 40); DELETE FROM memories WHERE rowid IN (SELECT rowid "
                              "FROM memories ORDER BY random() LIMIT 20); "
                              "INSERT INTO memories VALUES ('%1', 'project', %2, '%3', '[]', 2, 4, %2, NULL, "
                              "CAST('%4' AS BLOB))")
                              .arg(uuidText(QUuid::createUuid()),
                                   QString::number(clock.now().unixSeconds(), 'f', 3), content,
                                   QString::fromLatin1(vector)));
            break;
        }
        default:
            break;
        }
    }

    // A store opened on a file searched before reads ahead as it opens; what
    // another program writes before its first search counts all the same. The
    // first store's last uses are written first, so that both readings below
    // see them.
    await(store->projectCount());
    // The first store stays open, so two stores share the file while the other program writes to
    // it.
    const auto reopened = makeStore(QStringLiteral("project"), &local);
    // Waits until the store is open, so that the writes below come after the opening and not
    // before it.
    await(reopened->open());
    const QString content = text(6, 20);
    test::sqlite3(
        projectFile(),
        QStringLiteral("UPDATE memories SET importance = 2, access_count = 7 WHERE rowid IN (SELECT rowid "
                       "FROM memories ORDER BY random() LIMIT 40); DELETE FROM memories WHERE rowid IN "
                       "(SELECT rowid FROM memories ORDER BY random() LIMIT 20); INSERT INTO memories "
                       "VALUES ('%1', 'project', %2, '%3', '[]', 1, 0, %2, NULL, CAST('%4' AS BLOB))")
            .arg(uuidText(QUuid::createUuid()), QString::number(clock.now().unixSeconds(), 'f', 3), content,
                 QString::fromLatin1(SQLiteMemoryDB::encodeVector(local.embed(content)))));
    // The first four words of the row just inserted, so that the row scores on keywords and a
    // search without it would give a different answer.
    const QString query = content.section(u' ', 0, 3);
    // Read through the reopened store before its first search, so that both sides start from the
    // same counts.
    const QList<Expected> expected = plainSearch(reopened->config(), local, query, clock.now(), 10,
                                                 await(reopened->allEntries(MemoryTier::project)));
    QList<Expected> got;
    for (const MemorySearchResult& r : await(reopened->search(query, MemoryTier::project, 10))) {
        got.append(Expected{r.entry.id, r.score, r.source});
    }
    EXPECT_EQ(got, expected) << query.toStdString();
}

} // namespace
} // namespace tolva
