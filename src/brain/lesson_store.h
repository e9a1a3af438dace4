#pragma once

#include "brain/brain_config.h"
#include "brain/lesson.h"
#include "os/background_file_writer.h"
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
// The hits and outcomes that every prompt and run record are encoded and
// written on a worker, those that come while a write waits written together;
// every other change is written at once, so whoever made it learns at once
// whether it was saved. A write on the worker that fails says so through
// saveFailure() and lessonsChanged() when its result comes back.
//
// Lessons are written by the model (record_lesson, the reflection pass). A new
// global lesson, or one the model rewrites, holds only in the project it was
// learned in until the user accepts it in the learning panel: what one
// project's run taught, a hostile repository's say, reaches the other
// projects' prompts only with the user's word.
//
// A lessons file that exists but does not decode gives no lessons and is moved
// aside at once; one that cannot be moved aside is not written to. The project's
// file never makes the project folder: while it is gone its lessons live in
// memory only.
class LessonStore final : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype kActiveCapPerScope = 200;
    using Now = std::function<Date()>;
    // Who rewrites a lesson's text.
    enum class Writer { user, model };

    // Loads the global file and runs the maintenance. `config` must outlive the store.
    LessonStore(QString globalFileURL, BrainConfigStore& config, Now now = &Date::now,
                QObject* parent = nullptr);

    // The one store of ~/.tolva/lessons.json (as HOME gives it) over the shared
    // configuration, made on first use and kept for the process. GUI thread.
    static LessonStore& shared();
    static QString globalFilePath();
    static QString projectFilePath(const QString& folder);

    const QList<Lesson>& lessons() const { return lessons_; }
    const QString& globalFileURL() const { return globalFileURL_; }
    const std::optional<QString>& projectFileURL() const { return projectFileURL_; }

    // Swaps the project lessons for those of the folder's file; the same folder
    // again keeps them, the empty folder leaves only the global ones. The folder
    // is also where new lessons count as learned.
    void setProjectDirectory(const QString& folder);

    // A new lesson, or the existing one it duplicates strengthened; as stored,
    // so a lesson the cap retired at once comes back retired. A project lesson
    // asked for while no project is open is stored, and returned, as global. A
    // new global lesson waits for acceptance, learned in the current project.
    Lesson add(const QString& text, Lesson::Category category, const QStringList& triggerKeywords,
               Lesson::Scope scope, const QStringList& provenance);
    void reinforce(const QString& id);
    void weaken(const QString& id);
    // The model's rewrite of a global lesson makes it wait for acceptance again,
    // learned in the current project; the user's keeps it where it holds.
    void revise(const QString& id, const QString& newText, Writer writer);
    // The user's acceptance: the lesson holds in every project from now on.
    void accept(const QString& id);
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

    // Not retired and holding in the current project, pinned first, then by
    // relevance times confidence; stable.
    QList<Lesson> relevant(const QString& task, qsizetype limit, Date now) const;
    // "[id] (0.50, global) text" lines of the most trusted lessons that hold in
    // the current project.
    QString digest(qsizetype limit) const;
    // The real path of the current project; empty with none.
    const QString& realProject() const { return realProject_; }

    // Lower case, alphanumeric runs joined by single spaces.
    static QString normalized(const QString& text);

    // Returns once every change made so far is in its file (the results of the
    // writes on the worker still come through the event loop); the
    // application's quit waits for this too.
    void waitForSaves();

    // Why the last save of the scope did not reach its file; none after one that did.
    const std::optional<QString>& saveFailure(Lesson::Scope scope) const {
        return scope == Lesson::Scope::global ? globalSaveFailure_ : projectSaveFailure_;
    }

Q_SIGNALS:
    void lessonsChanged();

private:
    void load(const QString& path, Lesson::Scope scope, UnreadableFile& unreadable);
    // Whether the write may wait for the worker.
    enum class Timing { now, batched };
    void save(Lesson::Scope scope, Timing timing = Timing::now);
    void saveBoth(Timing timing = Timing::now);
    // Whether the scope's save failure changed.
    bool noteSaveResult(Lesson::Scope scope, const std::expected<void, QString>& result);
    // Index of the lesson retired, if any.
    std::optional<qsizetype> enforceCap(Lesson::Scope scope);
    bool mutate(const QString& id, const std::function<void(Lesson&)>& change);
    void mirrorToVaultIfEnabled(const Lesson& lesson) const;

    QString globalFileURL_;
    std::optional<QString> projectFileURL_;
    QString projectFolder_;
    QString realProject_;
    BrainConfigStore& config_;
    Now now_;
    QList<Lesson> lessons_;
    UnreadableFile unreadableGlobal_;
    UnreadableFile unreadableProject_;
    std::optional<QString> globalSaveFailure_;
    std::optional<QString> projectSaveFailure_;
    BackgroundFileWriter writer_;
};

} // namespace tolva
