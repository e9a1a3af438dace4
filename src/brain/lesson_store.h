#pragma once

#include "brain/brain_config.h"
#include "brain/lesson.h"
#include "os/unreadable_file.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace tolva {

// Every lesson of the process: the global ones of ~/.tolva/lessons.json and the
// current project's of <project>/.tolva/lessons.json, in order of creation. Each
// change rewrites the file of the scope it touched; new lessons are mirrored
// into the global vault while the vault is enabled. GUI thread only.
//
// A lessons file that exists but does not decode gives no lessons and is moved
// aside before the next save of its scope.
class LessonStore final : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype kActiveCapPerScope = 200;
    using Now = std::function<Date()>;

    // Loads the global file and runs the maintenance. `config` must outlive the store.
    LessonStore(QString globalFileURL, BrainConfigStore& config, Now now = &Date::now, QObject* parent = nullptr);

    // The one store of ~/.tolva/lessons.json (as HOME gives it) over the shared
    // configuration, made on first use and kept for the process. GUI thread.
    static LessonStore& shared();
    static QString globalFilePath();
    static QString projectFilePath(const QString& folder);

    const QList<Lesson>& lessons() const { return lessons_; }
    const QString& globalFileURL() const { return globalFileURL_; }
    const std::optional<QString>& projectFileURL() const { return projectFileURL_; }

    // Swaps the project lessons for those of the folder's file; the same folder
    // again keeps them, the empty folder leaves only the global ones.
    void setProjectDirectory(const QString& folder);

    // A new lesson, or the existing one it duplicates strengthened; as stored,
    // so a lesson the cap retired at once comes back retired. A project lesson
    // asked for while no project is open is stored, and returned, as global.
    Lesson add(const QString& text, Lesson::Category category, const QStringList& triggerKeywords,
               Lesson::Scope scope, const QStringList& provenance);
    void reinforce(const QString& id);
    void weaken(const QString& id);
    void revise(const QString& id, const QString& newText);
    void pin(const QString& id);
    void unpin(const QString& id);
    void retire(const QString& id);
    void reactivate(const QString& id);

    // At `at`, else the store's now.
    void recordInjection(const QStringList& ids, std::optional<Date> at = std::nullopt);
    void recordOutcome(const QStringList& ids, bool success);
    // Retires active lessons with at least 5 hits whose confidence at `now` fell
    // below 0.3.
    void runMaintenance(Date now);

    // Not retired, pinned first, then by relevance times confidence; stable.
    QList<Lesson> relevant(const QString& task, qsizetype limit, Date now) const;
    // "[id] (0.50, global) text" lines of the most trusted lessons.
    QString digest(qsizetype limit) const;

    // Lower case, alphanumeric runs joined by single spaces.
    static QString normalized(const QString& text);

Q_SIGNALS:
    void lessonsChanged();

private:
    void load(const QString& path, Lesson::Scope scope, UnreadableFile& unreadable);
    void save(Lesson::Scope scope);
    void saveBoth();
    // Index of the lesson retired, if any.
    std::optional<qsizetype> enforceCap(Lesson::Scope scope);
    bool mutate(const QString& id, const std::function<void(Lesson&)>& change);
    void mirrorToVaultIfEnabled(const Lesson& lesson) const;

    QString globalFileURL_;
    std::optional<QString> projectFileURL_;
    BrainConfigStore& config_;
    Now now_;
    QList<Lesson> lessons_;
    UnreadableFile unreadableGlobal_;
    UnreadableFile unreadableProject_;
};

} // namespace tolva
