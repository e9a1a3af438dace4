#include "ui/settings/project_memory_counts.h"

#include "brain/memory_store.h"
#include "brain/semantic_memory_store.h"
#include "core/standardized_path.h"
#include "ui/settings/memory_entry_count.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace tolva {

namespace {

// Every window's memory jobs, one at a time in the order asked: a count asked
// after a clearing reads what the clearing wrote. Lives until the process ends,
// so closing a window never waits for a job.
QThreadPool& memoryFileJobs() {
    static QThreadPool* const pool = [] {
        auto* made = new QThreadPool;
        made->setMaxThreadCount(1);
        return made;
    }();
    return *pool;
}

} // namespace

ProjectMemoryCounts::ProjectMemoryCounts(QObject* parent) : QObject(parent) {}

// A job still running ends on its worker; its watcher goes with this object and
// never reports.
ProjectMemoryCounts::~ProjectMemoryCounts() = default;

ProjectMemoryCount ProjectMemoryCounts::countNow(const QString& workingDirectory) {
    if (workingDirectory.isEmpty()) {
        return {};
    }
    const QString folder = standardizedPath(workingDirectory);
    return {MemoryEntryCounter::countFile(MemoryStore(folder).summariesURL()),
            MemoryEntryCounter::countFile(SemanticMemoryStore(folder).semanticURL())};
}

void ProjectMemoryCounts::clearNow(const QString& workingDirectory) {
    if (workingDirectory.isEmpty()) {
        return;
    }
    const QString folder = standardizedPath(workingDirectory);
    MemoryStore(folder).saveEntries({});
    SemanticMemoryStore(folder).saveEntries({});
}

void ProjectMemoryCounts::refresh(const QString& workingDirectory) {
    if (workingDirectory.isEmpty()) {
        // Whatever still runs is overtaken.
        delete std::exchange(newest_, nullptr);
        publish({}, false);
        return;
    }
    publish(count_, true);
    start(QtConcurrent::run(&memoryFileJobs(), [workingDirectory] { return countNow(workingDirectory); }));
}

void ProjectMemoryCounts::clearAll(const QString& workingDirectory) {
    if (workingDirectory.isEmpty()) {
        // No folder, nothing to clear: a job would only publish zeros over what shows.
        return;
    }
    start(QtConcurrent::run(&memoryFileJobs(), [workingDirectory] {
        clearNow(workingDirectory);
        return ProjectMemoryCount{};
    }));
}

void ProjectMemoryCounts::start(QFuture<ProjectMemoryCount> work) {
    delete std::exchange(newest_, new QFutureWatcher<ProjectMemoryCount>(this));
    QFutureWatcher<ProjectMemoryCount>* watcher = newest_;
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        if (watcher != newest_) {
            return;
        }
        newest_ = nullptr;
        watcher->deleteLater();
        publish(watcher->result(), false);
    });
    watcher->setFuture(work);
}

void ProjectMemoryCounts::publish(const ProjectMemoryCount& count, bool counting) {
    count_ = count;
    counting_ = counting;
    Q_EMIT changed();
}

} // namespace tolva

#include "moc_project_memory_counts.cpp"
