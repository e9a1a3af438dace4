// What the stores' checks of their SQLite file cost, each beside the bare SQLite
// work they guard, paired in one run (PairedTiming):
// - opening an observations database of 20,000 rows (about 9 MB) as the store
//   opens it (a read-only look with "PRAGMA quick_check" and the table's shape,
//   then the connection that writes) beside a bare open of the same file with the
//   same pragmas and table statement; the first open of the file in a process
//   (its pages not yet read) is reported apart from the warm figure;
// - one insert, which first looks at the path to see that the file is still the
//   one open, beside the same prepared insert on a bare connection.
#include "brain/observation_store.h"
#include "paired_timing.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <functional>

namespace tolva {
namespace {

constexpr int kRows = 20000;

Observation benchObservation(int row) {
    return Observation{.id = QUuid::createUuid(),
                       .timestamp = Date::fromUnixSeconds(row),
                       .app = QStringLiteral("Editor"),
                       .windowTitle = QStringLiteral("main.cpp"),
                       .redactedText = QString(400, u't'),
                       .activity = QStringLiteral("coding")};
}

// A database of kRows observations, written once per process.
const QString& observationsFile() {
    static QTemporaryDir folder;
    static const QString path = [] {
        const QString file = folder.filePath(QStringLiteral("observations.sqlite"));
        ObservationStore store(file);
        store.open();
        for (int row = 0; row < kRows; ++row) {
            store.insert(benchObservation(row));
        }
        return file;
    }();
    return path;
}

void bareOpen(const QString& path) {
    auto db = SqliteDatabase::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    db->execute("PRAGMA journal_mode=WAL");
    db->execute("PRAGMA synchronous=NORMAL");
    db->execute("CREATE TABLE IF NOT EXISTS observations (id TEXT PRIMARY KEY, ts REAL NOT NULL, app TEXT, "
                "window_title TEXT, phash TEXT, text TEXT, project TEXT, activity TEXT, entities TEXT)");
    db->execute("CREATE INDEX IF NOT EXISTS idx_obs_ts ON observations(ts)");
    benchmark::DoNotOptimize(db->handle());
}

double seconds(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_StoreOpenWithChecksBesideBareOpen(benchmark::State& state) {
    const QString& path = observationsFile();
    // The first open of the file in this process, each side once, ours first.
    const double firstOurs = seconds([&] { ObservationStore(path).open(); });
    const double firstBare = seconds([&] { bareOpen(path); });
    {
        bench::PairedTiming pair(state, "bare_open", benchmark::kMillisecond);
        for (auto _ : state) {
            pair.ours([&] { ObservationStore(path).open(); });
            pair.floor([&] { bareOpen(path); });
        }
    }
    state.counters["first_call_ms"] = firstOurs * 1e3;
    state.counters["first_call_bare_ms"] = firstBare * 1e3;
    state.counters["first_call_ratio"] = firstBare > 0 ? firstOurs / firstBare : 0;
}
BENCHMARK(BM_StoreOpenWithChecksBesideBareOpen)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(20);

void BM_InsertLookingAtThePathBesideBareInsert(benchmark::State& state) {
    QTemporaryDir folder;
    ObservationStore store(folder.filePath(QStringLiteral("ours.sqlite")));
    store.open();
    const QString barePath = folder.filePath(QStringLiteral("bare.sqlite"));
    ObservationStore(barePath).open();
    auto bare = SqliteDatabase::open(barePath, SQLITE_OPEN_READWRITE);
    // As the store's own connection: the journal mode is the file's, this is the connection's.
    bare->execute("PRAGMA synchronous=NORMAL");
    int row = 0;
    const auto bareInsert = [&] {
        const Observation observation = benchObservation(row);
        auto statement =
            bare->prepare("INSERT OR REPLACE INTO observations (id, ts, app, window_title, phash, "
                          "text, project, activity, entities) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
        statement->bindText(1, observation.id.toString(QUuid::WithoutBraces));
        statement->bindDouble(2, observation.timestamp.unixSeconds());
        statement->bindText(3, observation.app);
        statement->bindText(4, observation.windowTitle);
        statement->bindText(5, QString::number(observation.phash, 16));
        statement->bindText(6, observation.redactedText);
        statement->bindText(7, observation.project);
        statement->bindText(8, observation.activity);
        statement->bindText(9, QByteArrayView("[]"));
        statement->step();
    };
    const double firstOurs = seconds([&] { store.insert(benchObservation(row)); });
    const double firstBare = seconds(bareInsert);
    {
        bench::PairedTiming pair(state, "bare_insert", benchmark::kMicrosecond);
        for (auto _ : state) {
            ++row;
            pair.ours([&] { store.insert(benchObservation(row)); });
            pair.floor(bareInsert);
        }
    }
    state.counters["first_call_us"] = firstOurs * 1e6;
    state.counters["first_call_bare_us"] = firstBare * 1e6;
}
BENCHMARK(BM_InsertLookingAtThePathBesideBareInsert)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime()
    ->Iterations(2000);

} // namespace
} // namespace tolva
