#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <QString>

namespace tolva {

// The entries of a project's two memory files.
struct ProjectMemoryCount {
    qint64 summaries = 0;
    qint64 semantic = 0;

    bool operator==(const ProjectMemoryCount&) const = default;
};

// Counts and clears the memory files of a project folder on a worker thread;
// the GUI thread only hears the outcome. Only the newest request publishes: a
// count overtaken by a later count or by a clearing is dropped, so numbers read
// before "Clear all" never show after it. The project folder is the working
// directory in standard form ("~" expanded, a trailing "/" dropped); an empty
// one is no folder, and nothing is read or made for it. GUI thread only.
class ProjectMemoryCounts final : public QObject {
    Q_OBJECT

public:
    explicit ProjectMemoryCounts(QObject* parent = nullptr);
    ~ProjectMemoryCounts() override;

    const ProjectMemoryCount& count() const { return count_; }
    bool isCounting() const { return counting_; }

    // Starts counting the files of `workingDirectory` and returns at once.
    void refresh(const QString& workingDirectory);
    // Empties both files through the memory stores the chat writes with,
    // making them (and their folder) when missing, and returns at once; the
    // counts show 0 when it ends.
    void clearAll(const QString& workingDirectory);

    // The counts of the files of `workingDirectory`, read where it is called.
    static ProjectMemoryCount countNow(const QString& workingDirectory);
    // Both files emptied, where it is called.
    static void clearNow(const QString& workingDirectory);

Q_SIGNALS:
    void changed();

private:
    void start(QFuture<ProjectMemoryCount> work);
    void publish(const ProjectMemoryCount& count, bool counting);

    ProjectMemoryCount count_;
    bool counting_ = false;
    // The newest request; the only one whose outcome is shown.
    QFutureWatcher<ProjectMemoryCount>* newest_ = nullptr;
};

} // namespace tolva
