/*
 * Keeps the global lessons and those of the open project in one list, and saves each scope to its
 * own JSON file. Changes follow one path: alter the list, save the scope concerned, then signal.
 * Saves go out directly or batched through a writer, and the last failure is remembered per scope.
 * Counters gathered from use drive confidence, which decides what gets retired and what is offered
 * for prompts. Opening another project swaps only the project's part of the list.
 */
#include "brain/lesson_store.h"

#include "brain/brain_paths.h"
#include "core/graphemes.h"
#include "core/standardized_path.h"
#include "os/atomic_file.h"
#include "os/followed_folders.h"
#include "os/paths.h"
#include "os/tolva_logger.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <algorithm>

namespace tolva {
namespace {

// Works on its arguments alone, so the batched writer can call it on its own snapshot of the list.
QList<Lesson> lessonsOfScope(const QList<Lesson>& lessons, Lesson::Scope scope) {
    QList<Lesson> ofScope;
    std::ranges::copy_if(lessons, std::back_inserter(ofScope),
                         [scope](const Lesson& lesson) { return lesson.scope == scope; });
    return ofScope;
}

} // namespace

// Loading comes first because maintenance judges the loaded lessons, and it may save at once if it
// retires one. No project is open yet, so only the global file can be touched.
LessonStore::LessonStore(QString globalFileURL, BrainConfigStore& config, Now now, QObject* parent)
    : QObject(parent), globalFileURL_(std::move(globalFileURL)), config_(config), now_(std::move(now)) {
    load(globalFileURL_, Lesson::Scope::global, unreadableGlobal_);
    runMaintenance(now_());
    // The shared store lives past the event loop: what it handed to its worker
    // must be in the files before the process goes.
    if (const QCoreApplication* application = QCoreApplication::instance()) {
        connect(application, &QCoreApplication::aboutToQuit, this, &LessonStore::waitForSaves);
    }
}

LessonStore& LessonStore::shared() {
    // Kept for the life of the process, the table too, so nothing of it is torn
    // down while another static's destructor may still ask for a store.
    static auto* const stores = new QHash<QString, LessonStore*>();
    // Stores are keyed by file path, so a different home folder gets a store of its own rather
    // than the lessons of the first.
    const QString path = globalFilePath();
    // The lookup inserts a null entry for a new path, and the reference lets the code below fill
    // it in place.
    LessonStore*& store = (*stores)[path];
    if (!store) {
        store = new LessonStore(path, BrainConfigStore::shared());
    }
    return *store;
}

QString LessonStore::globalFilePath() {
    return Paths::tolvaHome() + QStringLiteral("/lessons.json");
}

QString LessonStore::projectFilePath(const QString& folder) {
    return folder + QStringLiteral("/.tolva/lessons.json");
}

// Gives the key by which add() recognizes duplicates: "Use  Git, always!" and "use git always"
// both become "use git always". Combining marks count as part of a word, so an accent written as a
// separate code point does not split it.
QString LessonStore::normalized(const QString& text) {
    QStringList words;
    QString word;
    for (const char32_t c : text.toLower().toUcs4()) {
        if (QChar::isLetterOrNumber(c) || QChar::isMark(c)) {
            word.append(QString::fromUcs4(&c, 1));
        } else if (!word.isEmpty()) {
            words.append(std::exchange(word, QString()));
        }
    }
    if (!word.isEmpty()) {
        words.append(word);
    }
    return words.join(u' ');
}

// Appends to the list without clearing it, so the caller must first have removed the old lessons
// of this scope. A file that cannot be decoded adds nothing and is noted in `unreadable`, which
// save() consults before it writes there.
void LessonStore::load(const QString& path, Lesson::Scope scope, UnreadableFile& unreadable) {
    unreadable.forget();
    AtomicFile::removeStaleTemporaries(path, TolvaLogger::persistence());
    const auto decoded = readJsonFile<QList<Lesson>>(
        path, [scope](const QByteArray& bytes) { return decodeLessonsJson(bytes, scope); });
    if (!decoded) {
        unreadable.found(path, decoded.error(), TolvaLogger::persistence());
        return;
    }
    lessons_.append(*decoded);
}

void LessonStore::setProjectDirectory(const QString& folder) {
    // Links resolved, so one project reached by two paths is one place; a folder
    // that is not there (yet) still names a place of its own.
    const QString real = folder.isEmpty() ? QString() : QFileInfo(folder).canonicalFilePath();
    // Updated before the early return below: the folder may keep its name while the link behind it
    // changes, and holdsIn() compares learnedIn with this resolved path.
    realProject_ = real.isEmpty() ? standardizedPath(folder) : real;
    const std::optional<QString> path =
        folder.isEmpty() ? std::nullopt : std::optional(projectFilePath(folder));
    if (path == projectFileURL_) {
        return;
    }
    // Only the project's lessons go. A batched save still under way for the old project is
    // unaffected, as it holds its own snapshot of the list.
    lessons_.removeIf([](const Lesson& lesson) { return lesson.scope == Lesson::Scope::project; });
    projectFileURL_ = path;
    projectFolder_ = folder;
    // Failures and unreadable files noted so far belonged to the previous project's file.
    projectSaveFailure_.reset();
    unreadableProject_.forget();
    if (path) {
        load(*path, Lesson::Scope::project, unreadableProject_);
    }
    Q_EMIT lessonsChanged();
}

// Writes one scope's file after checking that it may be written. Refusals and failures are stored
// for the scope, not returned. Nothing is signalled from here directly, since the callers signal
// after saving; only a batched result, which arrives later, signals for itself.
void LessonStore::save(Lesson::Scope scope, Timing timing) {
    const bool global = scope == Lesson::Scope::global;
    const std::optional<QString> path = global ? std::optional(globalFileURL_) : projectFileURL_;
    // Without an open project there is no project file, so saveBoth() can ask for both scopes
    // regardless.
    if (!path) {
        return;
    }
    std::optional<QString>& failure = global ? globalSaveFailure_ : projectSaveFailure_;
    // Logged there, once for the folder, not here at every save.
    if (const auto there =
            global ? std::expected<void, QString>() : FollowedFolders::shared().check(projectFolder_);
        !there) {
        // The writer has to hear of the refusal too, as an earlier batched save for this path may
        // still be with it.
        writer_.supersede(*path);
        failure = there.error();
        return;
    }
    // A file that failed to load still holds the user's data, while the list holds none of it. It
    // has to be out of the way before the first write, or that write would replace it.
    if (!(global ? unreadableGlobal_ : unreadableProject_).cleared(*path, TolvaLogger::persistence())) {
        writer_.supersede(*path);
        failure = QStringLiteral("the unreadable lessons file could not be moved aside");
        qCWarning(TolvaLogger::persistence, "LessonStore save failed: %s", qUtf8Printable(*failure));
        return;
    }
    const QString followed = global ? QString() : projectFolder_;
    if (timing == Timing::batched) {
        // The list is shared, not copied, until the next change here; the
        // worker picks the scope's lessons out of it.
        writer_.write(
            *path,
            [lessons = lessons_, scope]() -> std::expected<QByteArray, QString> {
                return encodeLessonsJson(lessonsOfScope(lessons, scope));
            },
            followed,
            [this, scope, path = *path](const std::expected<void, QString>& result) {
                // A write for the project left since tells nothing of this one.
                const std::optional<QString> current =
                    scope == Lesson::Scope::global ? std::optional(globalFileURL_) : projectFileURL_;
                // The path is compared first, so a late result for another project never reaches
                // the stored failure. The signal goes out only if that failure changed.
                if (current == path && noteSaveResult(scope, result)) {
                    Q_EMIT lessonsChanged();
                }
            });
        return;
    }
    noteSaveResult(scope,
                   writer_.writeNow(*path, encodeLessonsJson(lessonsOfScope(lessons_, scope)), followed));
}

// Stores the outcome and tells whether it differs from the last one. A first failure gives true,
// the same error again gives false, and the next success gives true. Every failure is logged,
// repeated or not.
bool LessonStore::noteSaveResult(Lesson::Scope scope, const std::expected<void, QString>& result) {
    std::optional<QString>& failure =
        scope == Lesson::Scope::global ? globalSaveFailure_ : projectSaveFailure_;
    if (!result) {
        qCWarning(TolvaLogger::persistence, "LessonStore save failed: %s", qUtf8Printable(result.error()));
    }
    const std::optional<QString> now = result ? std::nullopt : std::optional(result.error());
    return std::exchange(failure, now) != now;
}

// Blocks until the writer is done; needed at exit for the batched saves.
void LessonStore::waitForSaves() {
    writer_.waitForWrites();
}

void LessonStore::saveBoth(Timing timing) {
    save(Lesson::Scope::global, timing);
    save(Lesson::Scope::project, timing);
}

Lesson LessonStore::add(const QString& text, Lesson::Category category, const QStringList& triggerKeywords,
                        Lesson::Scope requestedScope, const QStringList& provenance) {
    // With no project open a project lesson would have no file: kept with the
    // global lessons it survives and still reaches prompts, where holding it for
    // the next project would hand it to whichever project opens first.
    const Lesson::Scope scope =
        requestedScope == Lesson::Scope::project && !projectFileURL_ ? Lesson::Scope::global : requestedScope;
    // Clipped before the comparison, because stored texts are clipped too: a long text added twice
    // would otherwise not match its own stored form.
    const QString clipped = Graphemes::prefix(text.trimmed(), Lesson::kMaxTextCharacters);
    const QString key = normalized(clipped);
    const auto duplicate = std::find_if(lessons_.begin(), lessons_.end(), [&](const Lesson& lesson) {
        // Retired lessons are passed over, so adding the text of one creates a new lesson with
        // fresh counters. The same text in the other scope is no duplicate either.
        return lesson.scope == scope && lesson.status != Lesson::Status::retired &&
               normalized(lesson.text) == key;
    });
    if (duplicate != lessons_.end()) {
        // Learning the same rule again counts as a successful use: 0 wins in 0 hits, confidence
        // 0.5, becomes 1 in 1, about 0.67. The category and keywords of the first lesson stay.
        duplicate->winCount += 1;
        duplicate->hitCount += 1;
        duplicate->provenance.append(provenance);
        // Copied before the signal, since a slot that changes the list could invalidate the
        // iterator.
        const Lesson updated = *duplicate;
        save(scope);
        Q_EMIT lessonsChanged();
        return updated;
    }
    Lesson lesson;
    lesson.id = Lesson::newShortId();
    lesson.text = clipped;
    lesson.category = category;
    for (const QString& keyword : triggerKeywords) {
        // relevance() lowers only the task text, so keywords have to be lowered here.
        lesson.triggerKeywords.append(keyword.toLower());
    }
    lesson.scope = scope;
    lesson.provenance = provenance;
    lesson.createdAt = now_();
    // A project lesson never leaves its project's file; a global one would
    // reach every project.
    if (scope == Lesson::Scope::global) {
        // A new global lesson starts out waiting: it holds only in the current project, or with
        // none open if the path is empty, until accept() clears this.
        lesson.learnedIn = realProject_;
    }
    lessons_.append(lesson);
    // The cap may retire the lesson just added. Returning the list's entry instead of the local
    // copy shows the caller that status.
    const qsizetype at = lessons_.size() - 1;
    enforceCap(scope);
    save(scope);
    mirrorToVaultIfEnabled(lesson);
    Q_EMIT lessonsChanged();
    return lessons_.at(at);
}

// Retires at most one lesson, the active one with the lowest decayed confidence, and gives its
// index. Pinned lessons neither count toward the cap nor get retired by it.
std::optional<qsizetype> LessonStore::enforceCap(Lesson::Scope scope) {
    const Date now = now_();
    qsizetype active = 0;
    std::optional<qsizetype> weakest;
    for (qsizetype i = 0; i < lessons_.size(); ++i) {
        const Lesson& lesson = lessons_.at(i);
        if (lesson.scope != scope || lesson.status != Lesson::Status::active) {
            continue;
        }
        ++active;
        // The strict comparison keeps the earlier lesson on a tie, so of two at 0.50 the one
        // nearer the front is retired.
        if (!weakest || lesson.effectiveConfidence(now) < lessons_.at(*weakest).effectiveConfidence(now)) {
            weakest = i;
        }
    }
    if (active <= kActiveCapPerScope || !weakest) {
        return std::nullopt;
    }
    lessons_[*weakest].status = Lesson::Status::retired;
    return weakest;
}

// The common path for changes to a single lesson: find it by id, change it, save its scope,
// signal. An unknown id changes nothing, saves nothing and gives false.
bool LessonStore::mutate(const QString& id, const std::function<void(Lesson&)>& change) {
    const auto found =
        std::find_if(lessons_.begin(), lessons_.end(), [&](const Lesson& lesson) { return lesson.id == id; });
    if (found == lessons_.end()) {
        return false;
    }
    change(*found);
    save(found->scope);
    Q_EMIT lessonsChanged();
    return true;
}

void LessonStore::reinforce(const QString& id) {
    mutate(id, [now = now_()](Lesson& lesson) {
        lesson.winCount += 1;
        lesson.hitCount += 1;
        lesson.lastHitAt = now;
    });
}

// A hit without a win lowers confidence: an untried lesson drops from 0.5 to 1/3. Maintenance
// follows, since this loss may be the one that retires it. Both steps use the same moment.
void LessonStore::weaken(const QString& id) {
    const Date now = now_();
    mutate(id, [now](Lesson& lesson) {
        lesson.lossCount += 1;
        lesson.hitCount += 1;
        lesson.lastHitAt = now;
    });
    runMaintenance(now);
}

void LessonStore::revise(const QString& id, const QString& newText, Writer writer) {
    mutate(id, [&](Lesson& lesson) {
        lesson.text = Graphemes::prefix(newText, Lesson::kMaxTextCharacters);
        // New wording from the model puts a global lesson back to waiting, even one the user had
        // accepted, because the acceptance was for the old text. Other writers leave the mark
        // alone, and project lessons do not need it.
        if (writer == Writer::model && lesson.scope == Lesson::Scope::global) {
            lesson.learnedIn = realProject_;
        }
    });
}

void LessonStore::accept(const QString& id) {
    mutate(id, [](Lesson& lesson) { lesson.learnedIn.reset(); });
}

// Pinned lessons are exempt from the cap and from maintenance, and come first in relevant(). A
// retired lesson can be pinned as well, which brings it back.
void LessonStore::pin(const QString& id) {
    mutate(id, [](Lesson& lesson) { lesson.status = Lesson::Status::pinned; });
}

void LessonStore::unpin(const QString& id) {
    mutate(id, [](Lesson& lesson) {
        // Without this check, unpinning a retired lesson would make it active again.
        if (lesson.status == Lesson::Status::pinned) {
            lesson.status = Lesson::Status::active;
        }
    });
}

// The lesson stays in the list and in its file, so it can be brought back later.
void LessonStore::retire(const QString& id) {
    mutate(id, [](Lesson& lesson) { lesson.status = Lesson::Status::retired; });
}

// The counters stay as they were, so a lesson with at least 5 hits and a confidence still below
// 0.3 is retired again at the next maintenance.
void LessonStore::reactivate(const QString& id) {
    mutate(id, [](Lesson& lesson) { lesson.status = Lesson::Status::active; });
}

// Counts a use whose result is not known yet; recordOutcome() later adds the win or loss without
// another hit. An untried lesson goes from 0.5 to 1/3 here, then to 2/3 on success or stays at 1/3
// on failure.
void LessonStore::recordInjection(const QStringList& ids, std::optional<Date> at) {
    if (ids.isEmpty()) {
        return;
    }
    const Date now = at.value_or(now_());
    for (const QString& id : ids) {
        const auto found = std::find_if(lessons_.begin(), lessons_.end(),
                                        [&](const Lesson& lesson) { return lesson.id == id; });
        if (found != lessons_.end()) {
            found->hitCount += 1;
            found->lastHitAt = now;
        }
    }
    // The ids may belong to either scope, so both files are saved.
    saveBoth(Timing::batched);
    Q_EMIT lessonsChanged();
}

void LessonStore::recordOutcome(const QStringList& ids, bool success) {
    if (ids.isEmpty()) {
        return;
    }
    for (const QString& id : ids) {
        const auto found = std::find_if(lessons_.begin(), lessons_.end(),
                                        [&](const Lesson& lesson) { return lesson.id == id; });
        if (found != lessons_.end()) {
            (success ? found->winCount : found->lossCount) += 1;
        }
    }
    runMaintenance(now_());
    // Needed even after maintenance, which saves only if it retired something; the new counts must
    // reach the files either way.
    saveBoth(Timing::batched);
    Q_EMIT lessonsChanged();
}

// Retires active lessons that have proved weak. Five hits are required first, so two early losses
// (1/4 = 0.25) do not end a lesson. At five hits, one win gives 2/7, about 0.29, and retires it;
// two wins give 3/7, about 0.43, which falls below 0.3 only after some 63 unused days.
void LessonStore::runMaintenance(Date now) {
    bool retired = false;
    for (Lesson& lesson : lessons_) {
        if (lesson.status == Lesson::Status::active && lesson.hitCount >= 5 &&
            lesson.effectiveConfidence(now) < 0.3) {
            lesson.status = Lesson::Status::retired;
            retired = true;
        }
    }
    if (retired) {
        saveBoth();
        Q_EMIT lessonsChanged();
    }
}

// Ranks by relevance times decayed confidence: half the keywords found at confidence 0.6 scores
// 0.3. Lessons with no keyword found are not dropped, only ranked low, so they can fill the
// remaining places.
QList<Lesson> LessonStore::relevant(const QString& task, qsizetype limit, Date now) const {
    if (limit <= 0) {
        return {};
    }
    struct Candidate {
        // Points into lessons_, which is sound because nothing alters the list before the chosen
        // lessons are copied out.
        const Lesson* lesson;
        double score;
    };
    QList<Candidate> candidates;
    for (const Lesson& lesson : lessons_) {
        if (lesson.status != Lesson::Status::retired && lesson.holdsIn(realProject_)) {
            candidates.append({&lesson, lesson.relevance(task) * lesson.effectiveConfidence(now)});
        }
    }
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        const bool aPinned = a.lesson->status == Lesson::Status::pinned;
        const bool bPinned = b.lesson->status == Lesson::Status::pinned;
        // Pinned lessons go before all others whatever their score, and the score orders each
        // group. The stable sort keeps equal ones in list order.
        return aPinned != bPinned ? aPinned : a.score > b.score;
    });
    QList<Lesson> chosen;
    for (qsizetype i = 0; i < std::min(limit, candidates.size()); ++i) {
        chosen.append(*candidates.at(i).lesson);
    }
    return chosen;
}

// Gives one line per lesson, such as "[1a2b3c4d] (0.67, global) text". The order follows decayed
// confidence while the number shown is the undecayed base, so the numbers need not fall from line
// to line. Pinned lessons get no precedence here.
QString LessonStore::digest(qsizetype limit) const {
    if (limit <= 0) {
        return {};
    }
    const Date now = now_();
    struct Candidate {
        const Lesson* lesson;
        double confidence;
    };
    QList<Candidate> candidates;
    for (const Lesson& lesson : lessons_) {
        if (lesson.status != Lesson::Status::retired && lesson.holdsIn(realProject_)) {
            candidates.append({&lesson, lesson.effectiveConfidence(now)});
        }
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.confidence > b.confidence; });
    QStringList lines;
    for (qsizetype i = 0; i < std::min(limit, candidates.size()); ++i) {
        const Lesson& lesson = *candidates.at(i).lesson;
        lines.append(u'[' + lesson.id + QStringLiteral("] (") +
                     QString::asprintf("%.2f", lesson.baseConfidence()) + QStringLiteral(", ") +
                     rawValue(lesson.scope) + QStringLiteral(") ") + lesson.text);
    }
    return lines.join(u'\n');
}

// Called by add() for new lessons only, so the note shows a lesson as it was created. The lessons
// file is saved separately, and a failure here is merely logged.
void LessonStore::mirrorToVaultIfEnabled(const Lesson& lesson) const {
    if (!config_.current().vaultEnabled) {
        return;
    }
    // The root is asked for without a working directory, so the notes go to the same vault
    // whichever project is open.
    const QString folder = BrainPaths::vaultRoot(QString()) + QStringLiteral("/Lessons");
    const QString note = QStringLiteral("# Lesson ") + lesson.id + QStringLiteral("\n\n- Category: ") +
                         Lesson::displayLabel(lesson.category) + QStringLiteral("\n- Scope: ") +
                         rawValue(lesson.scope) + QStringLiteral("\n- Created: ") +
                         lesson.createdAt.toDateTime().toUTC().toString(Qt::ISODate) +
                         QStringLiteral("\n\n") + lesson.text;
    if (!QDir().mkpath(folder)) {
        qCCritical(TolvaLogger::brain, "Lesson vault mirror failed: %s",
                   "the Lessons folder could not be created");
        return;
    }
    if (const auto written =
            AtomicFile::write(folder + u'/' + lesson.id + QStringLiteral(".md"), note.toUtf8());
        !written) {
        qCCritical(TolvaLogger::brain, "Lesson vault mirror failed: %s", qUtf8Printable(written.error()));
    }
}

} // namespace tolva

#include "moc_lesson_store.cpp"
