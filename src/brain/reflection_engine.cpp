/*
 * Turns one finished agent run into changes of the lesson store and skill proposals, with a model
 * as the judge. A caller asks shouldReflect() whether a run deserves a pass and trigger() for its
 * label, then awaits reflect(), which builds the prompt, waits for the streamed reply, parses it
 * into operations and hands them to apply(). A flag on the engine lets one pass run at a time, and
 * the coroutine may resume after the engine is destroyed, so everything past the wait depends on a
 * liveness check. ReflectionResult carries the counts from apply() to noticeText(), which words
 * them for the user.
 */
#include "brain/reflection_engine.h"

#include "brain/streamed_reply.h"
#include "core/graphemes.h"
#include "core/uuid_text.h"
#include "os/tolva_logger.h"
#include "providers/model_router.h"
#include "providers/multi_provider_ai_service.h"

#include <QPointer>
#include <QStringList>
#include <algorithm>

namespace tolva {

namespace {

// Shared by shouldReflect() and trigger(), so that the decision to reflect and the label given to
// it rest on the same signs. A successful run still counts as trouble after a single build
// failure, loop pivot, adversarial critical or user correction.
bool showsTrouble(const RunOutcome& outcome) {
    return !outcome.success || outcome.buildFailures > 0 || outcome.loopPivots > 0 ||
           outcome.adversarialCriticals > 0 || !outcome.userCorrections.isEmpty();
}

// Both forms bring their own leading space, as nothing is put between number and word: 1 gives "1
// lesson", 2 gives "2 lessons". Zero takes the plural.
QString counted(qsizetype n, const QString& singular, const QString& plural) {
    return QString::number(n) + (n == 1 ? singular : plural);
}

// Rounds rather than cuts: 0.876 becomes "0.88", and 1 becomes "1.00".
QString twoDecimals(double value) {
    return QString::asprintf("%.2f", value);
}

// Clears the flag however the pass ends: a reply, a failed stream, or the task
// being dropped while it waits.
class ReflectingGuard {
public:
    // Calls the function at once and again on destruction, so it must not be empty and must still
    // be callable when the guard goes.
    explicit ReflectingGuard(std::function<void(bool)> set) : set_(std::move(set)) { set_(true); }
    ~ReflectingGuard() { set_(false); }
    // A copy would call the function with false when it went, clearing the flag while the pass
    // still runs.
    ReflectingGuard(const ReflectingGuard&) = delete;
    ReflectingGuard& operator=(const ReflectingGuard&) = delete;

private:
    std::function<void(bool)> set_;
};

} // namespace

// Parts with a zero count are left out, and with none left there is no notice at all. Two lessons
// added and one weakened give "Learning: saved 2 lessons, weakened 1. Review in the Learning
// panel."
std::optional<QString> ReflectionResult::noticeText() const {
    QStringList parts;
    if (lessonsAdded > 0) {
        parts.append(QStringLiteral("saved ") +
                     counted(lessonsAdded, QStringLiteral(" lesson"), QStringLiteral(" lessons")));
    }
    if (lessonsReinforced > 0) {
        parts.append(QStringLiteral("reinforced ") + QString::number(lessonsReinforced));
    }
    if (lessonsWeakened > 0) {
        parts.append(QStringLiteral("weakened ") + QString::number(lessonsWeakened));
    }
    if (lessonsRevised > 0) {
        parts.append(QStringLiteral("revised ") + QString::number(lessonsRevised));
    }
    if (!skillProposals.isEmpty()) {
        parts.append(QStringLiteral("proposed ") +
                     counted(skillProposals.size(), QStringLiteral(" skill change"),
                             QStringLiteral(" skill changes")) +
                     QStringLiteral(" (pending your approval)"));
    }
    if (parts.isEmpty()) {
        return std::nullopt;
    }
    return QStringLiteral("Learning: ") + parts.join(QStringLiteral(", ")) +
           QStringLiteral(". Review in the Learning panel.");
}

// Both functions keep a reference to the registry, not a copy, so it must outlive the returned
// access and every engine holding it.
ReflectionEngine::ModelAccess ReflectionEngine::ModelAccess::over(const AIModelRegistry& registry) {
    return ModelAccess{
        .fallbackChain =
            [&registry](TaskType type, const EnhancedAIModel& fallback) {
                return ModelRouter::fallbackChain(type, fallback, registry);
            },
        .stream =
            [&registry](const QList<Message>& messages, const EnhancedAIModel& model) {
                return MultiProviderAIService::streamForModel(messages, model, registry);
            },
    };
}

ReflectionEngine::ModelAccess ReflectionEngine::ModelAccess::standard() {
    return over(AIModelRegistry::shared());
}

ReflectionEngine::ReflectionEngine(LessonStore& lessons, SkillProposalStore& proposals,
                                   BrainConfigStore& config, ModelAccess models, QObject* parent)
    : QObject(parent), lessons_(lessons), proposals_(proposals), config_(config), models_(std::move(models)) {
}

// The cadence is raised to at least 1, so a zero or negative setting behaves like 1. With cadence
// 5, an untroubled run reflects once the count reaches 5, while a troubled one does so at any
// count.
bool ReflectionEngine::shouldReflect(const RunOutcome& outcome, qint64 runsSinceReflection, qint64 cadence) {
    return showsTrouble(outcome) || runsSinceReflection >= std::max<qint64>(cadence, 1);
}

// Trouble takes precedence: a troubled run gets the signal label even when the cadence was due as
// well. The counter is not looked at, so for a run that shouldReflect() refused the cadence label
// means nothing.
QString ReflectionEngine::trigger(const RunOutcome& outcome) {
    return showsTrouble(outcome) ? kSignalTrigger : kCadenceTrigger;
}

// Built on the first call and kept, so the returned reference stays valid. The five operations it
// offers are the five kinds apply() carries out; change one side together with the other.
const QString& ReflectionEngine::systemPrompt() {
    static const QString prompt =
        QStringList{
            QStringLiteral(
                "You are the reflection pass of a coding agent's learning loop. You read one completed run "
                "and distill DURABLE lessons \u2014 rules that would change how the agent behaves next time. "
                "You also manage the existing lesson list's accuracy."),
            QString(),
            QStringLiteral("Respond with ONLY a JSON array of operations:"),
            QStringLiteral("["),
            QStringLiteral(
                "  {\"op\": \"add\", \"text\": \"One imperative sentence, max 280 chars\", \"category\": "
                "\"tool_use|code_style|project_fact|process|user_preference\", \"keywords\": [\"trigger\", "
                "\"words\"], \"scope\": \"project|global\"},"),
            QStringLiteral("  {\"op\": \"reinforce\", \"id\": \"existing-lesson-id\"},"),
            QStringLiteral("  {\"op\": \"weaken\", \"id\": \"existing-lesson-id\"},"),
            QStringLiteral(
                "  {\"op\": \"revise\", \"id\": \"existing-lesson-id\", \"text\": \"better wording\"},"),
            QStringLiteral(
                "  {\"op\": \"propose_skill\", \"skill_id\": \"kebab-case-id\", \"name\": \"Skill name\", "
                "\"description\": \"when to use\", \"body\": \"full SKILL.md markdown body\", \"rationale\": "
                "\"why\", \"lesson_ids\": [\"id1\", \"id2\", \"id3\"]}"),
            QStringLiteral("]"),
            QString(),
            QStringLiteral("Rules:"),
            QStringLiteral("- Lessons must be durable and behavioral (\"Run xcodegen after editing "
                           "project.yml\"), never "
                           "run-specific narration (\"The build failed today\")."),
            QStringLiteral(
                "- Do not add a lesson that duplicates one in the existing digest \u2014 reinforce or revise "
                "it instead."),
            QStringLiteral("- If an injected lesson clearly misled this run, weaken it."),
            QStringLiteral(
                "- propose_skill ONLY when at least 3 existing lessons cluster around one workflow, and cite "
                "them in lesson_ids. Skill proposals are reviewed by the user as diffs \u2014 never assume "
                "approval."),
            QStringLiteral("- Never re-propose a skill matching a rejected proposal name."),
            QStringLiteral("- Prefer zero ops over weak ops. An empty array [] is a good answer for an "
                           "unremarkable run."),
        }
            .join(u'\n');
    return prompt;
}

// Sections are separated by a blank line. The trigger, the run outcome and the transcript are
// there in every input, while the lessons, the digest and the rejected names appear, headings
// included, only when they have content.
QString ReflectionEngine::buildReflectionInput(const RunOutcome& outcome, const QString& transcriptTail,
                                               const QList<Lesson>& injectedLessons,
                                               const QString& lessonDigest,
                                               const QStringList& rejectedProposalNames,
                                               const QString& trigger) {
    const QString dot = QStringLiteral(" \u00b7 ");
    QStringList sections{QStringLiteral("Trigger: ") + trigger};

    QStringList tools;
    for (const RunOutcome::ToolStat& stat : outcome.toolStats) {
        tools.append(stat.name + QStringLiteral(": ") + QString::number(stat.calls) +
                     QStringLiteral(" calls, ") + QString::number(stat.failures) +
                     QStringLiteral(" failures"));
    }
    // The lines are joined without dropping empty ones, so a missing regression summary or an
    // empty list of corrections leaves a blank line at its place.
    sections.append(QStringList{
        QStringLiteral("## Run outcome"),
        QStringLiteral("id: ") + uuidText(outcome.id),
        QStringLiteral("task type: ") + outcome.taskType + dot + QStringLiteral("iterations: ") +
            QString::number(outcome.iterations) + dot + QStringLiteral("success: ") +
            (outcome.success ? QStringLiteral("true") : QStringLiteral("false")) +
            (outcome.amended ? QStringLiteral(" (amended by user correction)") : QString()),
        QStringLiteral("tools: ") +
            (tools.isEmpty() ? QStringLiteral("none") : tools.join(QStringLiteral("; "))),
        QStringLiteral("build failures: ") + QString::number(outcome.buildFailures) + dot +
            QStringLiteral("loop pivots: ") + QString::number(outcome.loopPivots) + dot +
            QStringLiteral("adversarial criticals: ") + QString::number(outcome.adversarialCriticals),
        outcome.regressionSummary ? QStringLiteral("regression: ") + *outcome.regressionSummary : QString(),
        outcome.userCorrections.isEmpty()
            ? QString()
            : QStringLiteral("user corrections: ") + outcome.userCorrections.join(QStringLiteral(" | ")),
    }
                        .join(u'\n'));

    if (!injectedLessons.isEmpty()) {
        QStringList lines;
        // The id in brackets is what the model must quote back to reinforce, weaken or revise the
        // lesson; without it the reply could not point at one.
        for (const Lesson& lesson : injectedLessons) {
            lines.append(u'[' + lesson.id + QStringLiteral("] (conf ") +
                         twoDecimals(lesson.baseConfidence()) + QStringLiteral(", ") +
                         QString::number(lesson.hitCount) + QStringLiteral(" hits) ") + lesson.text);
        }
        sections.append(QStringLiteral("## Lessons injected into this run\n") + lines.join(u'\n'));
    }
    if (!lessonDigest.isEmpty()) {
        sections.append(QStringLiteral("## Existing lesson digest (do not duplicate)\n") + lessonDigest);
    }
    if (!rejectedProposalNames.isEmpty()) {
        sections.append(QStringLiteral("## Rejected skill proposals (never re-propose)\n") +
                        rejectedProposalNames.join(u'\n'));
    }
    // Cut from the front, so that a long transcript keeps its end, where the run finished.
    sections.append(QStringLiteral("## Transcript tail\n") +
                    Graphemes::suffix(transcriptTail, kTranscriptCharacters));
    return sections.join(QStringLiteral("\n\n"));
}

// Carries the operations out in the order given, each on its own. The counts tell how many
// operations went to the lesson store, not what the store made of them. Only added lessons receive
// the provenance.
ReflectionResult ReflectionEngine::apply(const QList<ReflectionOp>& ops, const QStringList& provenance) {
    ReflectionResult result;
    for (const ReflectionOp& op : ops) {
        // The visitor's parameter is a const reference, so its type is decayed before the
        // comparisons; otherwise no branch would match. The last branch takes whatever alternative
        // remains and needs a `draft` in it, so a new kind of operation needs its own branch
        // before it.
        std::visit(
            [&](const auto& change) {
                using Change = std::decay_t<decltype(change)>;
                if constexpr (std::is_same_v<Change, ReflectionOp::Add>) {
                    lessons_.add(change.text, change.category, change.keywords, change.scope, provenance);
                    ++result.lessonsAdded;
                } else if constexpr (std::is_same_v<Change, ReflectionOp::Reinforce>) {
                    lessons_.reinforce(change.id);
                    ++result.lessonsReinforced;
                } else if constexpr (std::is_same_v<Change, ReflectionOp::Weaken>) {
                    lessons_.weaken(change.id);
                    ++result.lessonsWeakened;
                } else if constexpr (std::is_same_v<Change, ReflectionOp::Revise>) {
                    lessons_.revise(change.id, change.text, LessonStore::Writer::model);
                    ++result.lessonsRevised;
                } else {
                    // A draft is listed only when propose() returns something that tests false;
                    // otherwise it is missing from the result and so from the notice's count.
                    if (!proposals_.propose(change.draft, QStringLiteral("reflection"), QString())) {
                        result.skillProposals.append(change.draft);
                    }
                }
            },
            op.value);
    }
    return result;
}

// Signals only a real change, so setting the same value twice notifies listeners once.
void ReflectionEngine::setReflecting(bool reflecting) {
    if (isReflecting_ != reflecting) {
        isReflecting_ = reflecting;
        Q_EMIT isReflectingChanged();
    }
}

QCoro::Task<std::optional<ReflectionResult>>
ReflectionEngine::reflect(RunOutcome outcome, QString transcriptTail, QList<Lesson> injectedLessons,
                          QStringList rejectedProposalNames, EnhancedAIModel primaryModel, QString trigger) {
    // Nothing suspends between this test and the guard that sets the flag, so a second call on the
    // engine's thread during a pass ends here, without a result and without waiting. The
    // parameters are taken by value because the coroutine still reads some of them after the wait,
    // when the caller's own objects may be gone.
    if (!config_.current().learningEnabled || isReflecting_) {
        co_return std::nullopt;
    }
    // The pass may outlive the engine while it waits for the model: the
    // application that started it can be gone when the answer comes.
    const QPointer<ReflectionEngine> self(this);
    // Captures the guarded pointer instead of `this`, since the guard's destructor also runs when
    // the engine went first; then there is no flag left to clear.
    const ReflectingGuard reflecting([self](bool on) {
        if (self) {
            self->setReflecting(on);
        }
    });
    // Only the head of the chain is used: a failed stream ends the pass and the next model is not
    // tried. An empty chain falls back to the primary model.
    const QList<EnhancedAIModel> chain = models_.fallbackChain(TaskType::reflection, primaryModel);
    const EnhancedAIModel model = chain.isEmpty() ? primaryModel : chain.first();
    const QString input = buildReflectionInput(outcome, transcriptTail, injectedLessons,
                                               lessons_.digest(kDigestLimit), rejectedProposalNames, trigger);
    // Kept as a local of the coroutine, so the messages live through the wait along with the model
    // chosen above.
    const QList<Message> messages{
        Message::make(Message::Role::system, systemPrompt()),
        Message::make(Message::Role::user, input),
    };
    QCoro::Task<std::expected<QString, StreamError>> reading =
        streamedReplyText(models_.stream(messages, model));
    const std::expected<QString, StreamError> reply = co_await reading;
    // Must come before any use of a member, the store references included. A reply that arrives
    // after the engine has gone is dropped and changes no lesson.
    if (!self) {
        co_return std::nullopt;
    }
    // A failed pass leaves the time and result of the last successful one as they were.
    if (!reply) {
        qCCritical(TolvaLogger::general, "ReflectionEngine failed: %s",
                   qUtf8Printable(reply.error().description()));
        co_return std::nullopt;
    }
    const QStringList provenance{uuidText(outcome.id), QStringLiteral("trigger:") + trigger};
    // A reply that yields no operations still counts as a completed pass: the result has zero
    // counts, is recorded and returned, and noticeText() gives none for it. That differs from the
    // empty return of a pass that was refused or failed.
    const ReflectionResult result = apply(parseOps(*reply), provenance);
    // Stored before the guard clears the flag on return, so a listener to isReflectingChanged()
    // already finds the new time and result.
    lastReflectionAt_ = Date::now();
    lastResult_ = result;
    qCInfo(TolvaLogger::general, "Reflection (%s): +%ld lessons, %ld proposals", qUtf8Printable(trigger),
           long(result.lessonsAdded), long(result.skillProposals.size()));
    co_return result;
}

} // namespace tolva

#include "moc_reflection_engine.cpp"
