// The memory store's project-tier search over 100,000 memories beside a plain
// SQLite FTS5 query over the same texts. Each memory is a text of 20 to 60 words
// stored with the local embedder's vector, as the store itself writes it. One
// iteration times one search (topK 20, the query embedded, its hits counted as
// accessed) and one FTS5 query of the same words (MATCH, ORDER BY rank LIMIT 20,
// every row read). The warm figures are the medians of each side once every
// query has been searched once (search_median_ms, fts5_median_ms, ratio). A
// query searched before costs less than a new one even in a warm store: its
// earlier hits were counted as used, which lifts them above the rest, and the
// re-ranking stops sooner; first_pass_median_ms is the median of the queries'
// first searches, the cold one's query left out. The first search of
// a fresh store after the file was written by another (cold_first_search_ms, also
// first_call_ms, its process CPU time cold_first_search_cpu_ms) is given with its
// ratio to the warm median and to the tenth search, and beside the same query's
// warm median (first_query_warm_ms). Each repetition makes its store on a copy
// of the file in a project of its own, which nothing in the process has opened
// yet, so its opening and first search are first ones. The fresh store is opened
// first, as the application opens the store when it makes it: open_ms is that
// opening (a look at the whole file, "PRAGMA quick_check", before the store trusts
// it, and the reading ahead of the search data kept in the file; its process CPU
// time open_cpu_ms, which a busy machine inflates less), and
// open_and_first_search_ms what a first search costs that comes before the
// opening is done. first_search_settled_ms is the first search with what it
// leaves to the store's worker after its answer (writing its hits' uses).
#include "bench_application.h"
#include "bench_timing.h"
#include "brain/advanced_memory_store.h"
#include "brain/sqlite_memory_db.h"
#include "core/sqlite_database.h"
#include "first_call.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <optional>
#include <random>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace tolva;
using bench::median;
using bench::millisecondsSince;
using bench::Steady;

constexpr int kEntries = 100000;
constexpr int kTopK = 20;
constexpr int kQueries = 64;

// CPU time of the whole process, the store's worker included.
double processMilliseconds() {
    return bench::cpuMilliseconds(CLOCK_PROCESS_CPUTIME_ID);
}

// Words of two to four syllables; the texts draw them with a skew towards the
// first ones, as prose repeats its common words.
class Vocabulary {
public:
    explicit Vocabulary(std::mt19937& random) : random_(random) {
        static const char* const syllables[] = {"ka", "lo", "mi", "ne", "sa", "tu", "ri", "vo", "pe", "da",
                                                "gu", "zo", "fi", "ha", "ju", "be", "co", "xi", "wa", "ny"};
        QSet<QString> seen;
        while (words_.size() < 4000) {
            QString word;
            for (int s = 2 + pick(3); s > 0; --s) {
                word += QLatin1String(syllables[pick(20)]);
            }
            if (!seen.contains(word)) {
                seen.insert(word);
                words_.append(word);
            }
        }
    }

    QString text(int least, int most) {
        QStringList words;
        for (int n = least + pick(most - least + 1); n > 0; --n) {
            const double u = std::uniform_real_distribution<double>(0, 1)(random_);
            words.append(words_[qsizetype(u * u * double(words_.size()))]);
        }
        return words.join(u' ');
    }

    int pick(int below) { return int(random_() % unsigned(below)); }

private:
    std::mt19937& random_;
    QStringList words_;
};

// A project folder holding 100,000 memories and an FTS5 file of the same texts;
// made once for the whole run.
struct MemoryCorpus {
    MemoryCorpus() {
        bench::ensureApplication();
        std::mt19937 random(20261215);
        Vocabulary vocabulary(random);
        project = root.filePath(QStringLiteral("project"));
        home = root.filePath(QStringLiteral("home"));
        const QString file = MemoryDatabaseFile::pathIn(project);
        QDir().mkpath(QFileInfo(file).path());
        QDir().mkpath(home);

        SQLiteMemoryDB memories(file);
        memories.createTablesIfNeeded();
        auto fts = SqliteDatabase::open(root.filePath(QStringLiteral("fts.sqlite")),
                                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        if (!fts || fts->execute("CREATE VIRTUAL TABLE texts USING fts5(content)") != SQLITE_OK) {
            return;
        }
        auto insertText = fts->prepare("INSERT INTO texts(rowid, content) VALUES (?1, ?2)");
        if (!insertText) {
            return;
        }
        const Date now = Date::now();
        const TextEmbedder& embedder = TextEmbedder::local();
        fts->execute("BEGIN");
        memories.inTransaction([&] {
            for (int n = 0; n < kEntries; ++n) {
                AdvancedMemoryEntry entry;
                entry.id = QUuid::createUuid();
                entry.tier = MemoryTier::project;
                entry.timestamp = now.addingSeconds(-double(random() % 31536000u));
                entry.content = vocabulary.text(20, 60);
                entry.vector = embedder.embed(entry.content);
                const int weight = vocabulary.pick(10);
                entry.importance = weight < 1   ? MemoryImportance::low
                                   : weight < 8 ? MemoryImportance::normal
                                                : MemoryImportance::high;
                entry.accessCount = vocabulary.pick(4) == 0 ? vocabulary.pick(10) : 0;
                entry.lastAccessed = entry.timestamp;
                memories.insert(entry);
                insertText->bindInt(1, n + 1);
                insertText->bindText(2, entry.content);
                insertText->step();
                insertText->reset();
            }
        });
        fts->execute("COMMIT");
        for (int n = 0; n < kQueries; ++n) {
            queries.append(vocabulary.text(2, 4));
        }
        stored = memories.count();
        textIndex.emplace(std::move(*fts));
    }

    // Rows written past the store, as here, get their search data at the store's
    // next search; the application's own writes are in it by the next search
    // too. One store is made and searched once, so that the file is as the
    // application leaves it.
    void prepareSearchData() const;

    QTemporaryDir root;
    QString project;
    QString home;
    QStringList queries;
    int stored = 0;
    std::optional<SqliteDatabase> textIndex;
};

// The store of `project`, its global tier in the corpus's own home.
std::shared_ptr<AdvancedMemoryStore> makeStore(const MemoryCorpus& data, const QString& project) {
    const QByteArray home = qgetenv("HOME");
    qputenv("HOME", data.home.toUtf8());
    auto store = AdvancedMemoryStore::create(project, {});
    qputenv("HOME", home);
    return store;
}

void MemoryCorpus::prepareSearchData() const {
    const std::shared_ptr<AdvancedMemoryStore> store = makeStore(*this, project);
    QCoro::waitFor(store->search(queries.last(), MemoryTier::project, kTopK));
}

// A project of its own holding a copy of the corpus's file and its write-ahead
// log, written through to the disk, for one store that nothing in the process
// has opened before: each repetition's opening and first search are first ones.
struct FreshProject {
    explicit FreshProject(const MemoryCorpus& data) : path(folder.filePath(QStringLiteral("project"))) {
        const QString from = MemoryDatabaseFile::pathIn(data.project);
        const QString to = MemoryDatabaseFile::pathIn(path);
        ready = QDir().mkpath(QFileInfo(to).path());
        for (const QString suffix : {QString(), QStringLiteral("-wal")}) {
            if (ready && QFileInfo::exists(from + suffix)) {
                ready = QFile::copy(from + suffix, to + suffix) && writtenThrough(to + suffix);
            }
        }
    }

    static bool writtenThrough(const QString& file) {
        QFile copy(file);
        return copy.open(QIODevice::ReadWrite) && ::fsync(copy.handle()) == 0;
    }

    QTemporaryDir folder;
    QString path;
    bool ready = false;
};

MemoryCorpus& corpus() {
    static MemoryCorpus shared;
    static const bool prepared = (shared.prepareSearchData(), true);
    (void)prepared;
    return shared;
}

void BM_MemorySearchBesideFts5(benchmark::State& state) {
    MemoryCorpus& data = corpus();
    if (data.stored != kEntries || !data.textIndex) {
        state.SkipWithError("the corpus was not written");
        return;
    }
    auto match = data.textIndex->prepare(
        "SELECT rowid, content FROM texts WHERE texts MATCH ?1 ORDER BY rank LIMIT 20");
    if (!match) {
        state.SkipWithError("FTS5 query did not prepare");
        return;
    }
    const FreshProject fresh(data);
    if (!fresh.ready) {
        state.SkipWithError("the corpus could not be copied");
        return;
    }
    const std::shared_ptr<AdvancedMemoryStore> store = makeStore(data, fresh.path);
    const Steady::time_point openStart = Steady::now();
    const double openCpuStart = processMilliseconds();
    QCoro::waitFor(store->open());
    const double opening = millisecondsSince(openStart);
    const double openingCpu = processMilliseconds() - openCpuStart;
    const Steady::time_point coldStart = Steady::now();
    const double coldCpuStart = processMilliseconds();
    const qsizetype firstHits =
        QCoro::waitFor(store->search(data.queries.first(), MemoryTier::project, kTopK)).size();
    const double cold = millisecondsSince(coldStart);
    const double coldCpu = processMilliseconds() - coldCpuStart;
    // What the first search leaves to its store's worker once its answer is in
    // (writing the uses of its hits): what a call right behind it waits for.
    const Steady::time_point settleStart = Steady::now();
    (void)QCoro::waitFor(store->sessionCount());
    const double settling = millisecondsSince(settleStart);

    std::vector<double> searches;
    std::vector<double> searchCpu;
    std::vector<double> textQueries;
    qsizetype hits = 0;
    qsizetype textHits = 0;
    int round = 0;
    for (auto _ : state) {
        const QString& query = data.queries[round++ % kQueries];
        const Steady::time_point searchStart = Steady::now();
        const double searchCpuStart = processMilliseconds();
        hits += QCoro::waitFor(store->search(query, MemoryTier::project, kTopK)).size();
        searches.push_back(millisecondsSince(searchStart));
        searchCpu.push_back(processMilliseconds() - searchCpuStart);

        const Steady::time_point textStart = Steady::now();
        match->bindText(1, query);
        while (match->step() == SQLITE_ROW) {
            benchmark::DoNotOptimize(match->columnBytes(1).size());
            ++textHits;
        }
        match->reset();
        textQueries.push_back(millisecondsSince(textStart));
    }
    // The first pass over the queries is each query's first search.
    const auto warm = [](const std::vector<double>& times) {
        return median(times.size() > size_t(kQueries)
                          ? std::vector<double>(times.begin() + kQueries, times.end())
                          : times);
    };
    const double searchMedian = warm(searches);
    // Each query's first search but the cold one's: the store warm, the query
    // new to it (the loop begins with the cold search's query).
    if (searches.size() >= size_t(kQueries)) {
        state.counters["first_pass_median_ms"] =
            median(std::vector<double>(searches.begin() + 1, searches.begin() + kQueries));
    }
    const double textMedian = warm(textQueries);
    state.counters["search_median_ms"] = searchMedian;
    state.counters["fts5_median_ms"] = textMedian;
    state.counters["search_cpu_median_ms"] = warm(searchCpu);
    state.counters["ratio"] = textMedian > 0 ? searchMedian / textMedian : 0;
    state.counters["open_ms"] = opening;
    state.counters["open_cpu_ms"] = openingCpu;
    state.counters["cold_first_search_ms"] = cold;
    // The same query warm: what of the first search is its query's own cost.
    std::vector<double> sameQuery;
    for (size_t n = size_t(kQueries); n < searches.size(); n += size_t(kQueries)) {
        sameQuery.push_back(searches[n]);
    }
    if (!sameQuery.empty()) {
        state.counters["first_query_warm_ms"] = median(sameQuery);
    }
    state.counters["cold_first_search_cpu_ms"] = coldCpu;
    state.counters["open_and_first_search_ms"] = opening + cold;
    state.counters["first_search_settled_ms"] = cold + settling;
    tolva::bench::reportFirstCallTime(state, "memory_search", benchmark::kMillisecond, cold / 1000);
    state.counters["first_to_warm"] = searchMedian > 0 ? cold / searchMedian : 0;
    // The cold search was the first; the loop's ninth is the store's tenth.
    if (searches.size() >= 9) {
        state.counters["tenth_search_ms"] = searches[8];
        state.counters["first_to_tenth"] = searches[8] > 0 ? cold / searches[8] : 0;
    }
    state.counters["first_hits"] = double(firstHits);
    state.counters["hits"] = benchmark::Counter(double(hits), benchmark::Counter::kAvgIterations);
    state.counters["fts5_hits"] = benchmark::Counter(double(textHits), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_MemorySearchBesideFts5)->Unit(benchmark::kMillisecond)->Iterations(200);

} // namespace
