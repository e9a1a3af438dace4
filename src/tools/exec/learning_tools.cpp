/*
 * Lets the model record lessons, reflect on the last run, propose skills, queue goals and remember
 * texts. Registration wraps each tool function with its own copy of the services: functions that
 * finish at once run through a synchronous executor, while those that wait for a store or a
 * reflection pass are coroutines. Each checks its arguments before it changes anything, and
 * answers refusals and failures as text for the model. Lessons, reflection and skill proposals
 * first ask whether learning is enabled; goals and memories do not.
 */
#include "tools/exec/learning_tools.h"

#include "brain/goal_store.h"
#include "core/graphemes.h"
#include "core/uuid_text.h"
#include "tools/exec/synchronous_function_executor.h"
#include "tools/exec/tool_arguments.h"
#include "tools/tool_executor.h"

namespace tolva {

namespace {

const QString kLearningOff = QStringLiteral("Learning is disabled in Settings \u2192 Brain.");

// Absent, empty and whitespace-only texts count alike. The trimming is for this test only; callers
// pass the text on as it came.
bool isBlank(const std::optional<QString>& text) {
    return !text || text->trimmed().isEmpty();
}

bool learningEnabled(const LearningToolServices& services) {
    // Read at each call and not at registration, so a changed setting counts from the next call
    // on.
    return services.config.get().current().learningEnabled;
}

QString recordLesson(const LearningToolServices& services, const ToolArguments& arguments,
                     const ToolContext& context) {
    if (!learningEnabled(services)) {
        return kLearningOff;
    }
    const std::optional<QString> text = arguments.text(u"text");
    if (isBlank(text)) {
        return QStringLiteral("Error: missing lesson text");
    }
    // A missing or unknown category does not refuse the lesson; it is filed under process.
    const Lesson::Category category =
        fromRaw<Lesson::Category>(arguments.text(u"category").value_or(QString()))
            .value_or(Lesson::Category::process);
    // Without a working directory there is no project to tie the lesson to, so it becomes global
    // even if the call asks for another scope. With one, only the exact word "global" does that.
    const bool global =
        context.workingDirectory.isEmpty() || arguments.text(u"scope") == QStringLiteral("global");
    const Lesson lesson = services.lessons.get().add(
        *text, category, arguments.textList(u"keywords").value_or(QStringList()),
        global ? Lesson::Scope::global : Lesson::Scope::project, {QStringLiteral("tool:record_lesson")});
    // Kept for this session either way; the model must not be told it is stored.
    if (const std::optional<QString>& failure = services.lessons.get().saveFailure(lesson.scope)) {
        return QStringLiteral("Error: the lesson [%1] could not be saved and lasts only for this session: %2")
            .arg(lesson.id, *failure);
    }
    // One arg() call with all the texts fills the places in a single pass, so a "%1" inside the
    // lesson's own text stays as written.
    return QStringLiteral("Lesson saved [%1] (%2, %3): %4")
        .arg(lesson.id, rawValue(lesson.scope), rawValue(lesson.category), lesson.text);
}

// The parameters are taken by value because the coroutine can be suspended after its caller's
// arguments are gone. The copied services still refer to the same stores.
QCoro::Task<QString> reflect(LearningToolServices services, QJsonObject object) {
    if (!learningEnabled(services)) {
        co_return kLearningOff;
    }
    LearningToolHost& host = services.host.get();
    OutcomeLedger& ledger = host.outcomeLedger();
    // Must come before last(), which needs a list that is not empty.
    if (ledger.outcomes().isEmpty()) {
        co_return QStringLiteral("No completed runs to reflect on yet.");
    }
    // A copy, since the ledger may gain outcomes while the pass below is awaited.
    const RunOutcome outcome = ledger.outcomes().last();
    QList<Lesson> injected;
    // Only lessons still in the store are passed on, in the store's order; an id whose lesson is
    // gone drops out silently.
    for (const Lesson& lesson : services.lessons.get().lessons()) {
        if (outcome.injectedLessonIds.contains(lesson.id)) {
            injected.append(lesson);
        }
    }
    QString tail = host.transcriptTail();
    const std::optional<QString> focus = ToolArguments(object).text(u"focus");
    if (focus && !focus->isEmpty()) {
        // The focus goes in front of the transcript text, with a blank line between them, since
        // the pass gets both as one string.
        tail = QStringLiteral("FOCUS: ") + *focus + QStringLiteral("\n\n") + tail;
    }
    // Consumed before the pass starts, so it stays consumed even if the pass gives no result. The
    // early returns above leave it alone.
    ledger.consumeReflectionCounter();
    QCoro::Task<std::optional<ReflectionResult>> pass =
        host.reflect(outcome, tail, injected, services.proposals.get().rejectedNames());
    const std::optional<ReflectionResult> result = co_await pass;
    // No result means that the pass did not run or failed; a result without a notice text means
    // that it ran and changed nothing. The two need different answers.
    if (!result) {
        co_return QStringLiteral("Reflection didn't run (already reflecting, or the pass failed).");
    }
    co_return result->noticeText().value_or(
        QStringLiteral("Reflection ran \u2014 no changes were warranted."));
}

QString proposeSkill(const LearningToolServices& services, const ToolArguments& arguments,
                     const ToolContext& context) {
    if (!learningEnabled(services)) {
        return kLearningOff;
    }
    const std::optional<QString> skillId = arguments.text(u"skill_id");
    const std::optional<QString> name = arguments.text(u"name");
    const std::optional<QString> body = arguments.text(u"body");
    if (!skillId || skillId->isEmpty() || !name || name->isEmpty() || !body || body->isEmpty()) {
        return QStringLiteral("Error: skill_id, name, and body are required");
    }
    const QStringList lessonIds = arguments.textList(u"lesson_ids").value_or(QStringList());
    // Counts the ids as given: two are refused, three go on. Whether they name existing lessons is
    // not looked at here.
    if (lessonIds.size() < 3) {
        return QStringLiteral(
            "Error: propose_skill requires at least 3 supporting lesson ids \u2014 record lessons "
            "first.");
    }
    const SkillProposalDraft draft{.skillId = *skillId,
                                   .name = *name,
                                   .description = arguments.text(u"description").value_or(QString()),
                                   .body = *body,
                                   .rationale = arguments.text(u"rationale").value_or(QString()),
                                   .lessonIds = lessonIds};
    // The returned text is a refusal, so an empty optional means that the proposal was queued. A
    // refusal goes to the model word for word.
    if (const std::optional<QString> refusal = services.proposals.get().propose(
            draft, QStringLiteral("tool:propose_skill"), context.workingDirectory)) {
        return *refusal;
    }
    return QStringLiteral(
               "Skill proposal '%1' queued for user review in the Learning panel. Do not assume approval.")
        .arg(*name);
}

QCoro::Task<QString> addGoal(LearningToolServices services, QJsonObject object, ToolContext context) {
    const ToolArguments arguments(std::move(object));
    const std::optional<QString> title = arguments.text(u"title");
    if (isBlank(title)) {
        co_return QStringLiteral("Error: missing goal title");
    }
    // A priority that is missing or not a whole number becomes 1; no range is applied here.
    const qint64 priority = arguments.wholeNumber(u"priority").value_or(1);
    QCoro::Task<std::expected<QueuedGoal, QString>> adding = services.goals.get().addGoal(
        context.workingDirectory, *title, arguments.text(u"body").value_or(QString()), priority);
    const std::expected<QueuedGoal, QString> goal = co_await adding;
    if (!goal) {
        co_return QStringLiteral("Error: the goal could not be written: ") + goal.error();
    }
    // Read after the goal is written, so the answer tells the daemon's state at that moment. A
    // disabled daemon does not undo the queueing.
    const bool daemonOn = services.config.get().current().daemonEnabled;
    // Put together piece by piece: the title is the model's text, not a format.
    co_return QStringLiteral("Goal queued: \"") + *title + QStringLiteral("\" [") + goal->id +
        QStringLiteral("] priority ") + QString::number(priority) + u'.' +
        (daemonOn ? QStringLiteral(" The daemon will pick it up.")
                  : QStringLiteral(" The daemon is currently disabled (Settings \u2192 Brain)."));
}

QCoro::Task<QString> remember(LearningToolServices services, QJsonObject object, ToolContext context) {
    const ToolArguments arguments(std::move(object));
    const std::optional<QString> content = arguments.text(u"content");
    if (isBlank(content)) {
        co_return QStringLiteral("Error: missing content");
    }
    // Only the exact word "global" chooses the global tier; a missing or different word means the
    // project's.
    const bool global = arguments.text(u"tier") == QStringLiteral("global");
    // Project memories need a project folder, so this is refused before the store is asked. The
    // global tier works without one.
    if (!global && context.workingDirectory.isEmpty()) {
        co_return QStringLiteral("Error: no project open \u2014 use tier 'global' or open a project first.");
    }
    // Held as a shared pointer in the coroutine, so the store stays alive across both waits below
    // even if the host lets go of it.
    const std::shared_ptr<AdvancedMemoryStore> memory = services.host.get().advancedMemory();
    // Stays empty for a call outside a conversation; the entry is then added without one.
    std::optional<QString> conversation;
    if (context.conversationId) {
        conversation = uuidText(*context.conversationId);
    }
    QCoro::Task<bool> adding = memory->addEntry(global ? MemoryTier::global : MemoryTier::project, *content,
                                                arguments.textList(u"tags").value_or(QStringList()),
                                                MemoryImportance::high, conversation);
    if (!co_await adding) {
        const MemoryTier tier = global ? MemoryTier::global : MemoryTier::project;
        // The reason is asked for only after a failure, and for the same tier. If there is none,
        // the answer simply leaves it out.
        QCoro::Task<std::optional<QString>> asking = memory->problem(tier);
        const std::optional<QString> problem = co_await asking;
        co_return QStringLiteral(
            "Error: the memory could not be stored (the %1 memory database is not available%2).")
            .arg(global ? QStringLiteral("global") : QStringLiteral("project"),
                 problem ? QStringLiteral(": ") + *problem : QString());
    }
    // Only the answer is cut, to 120 graphemes, so that no visible character is split; the store
    // was given the whole content.
    co_return QStringLiteral("Remembered (%1 tier): %2")
        .arg(global ? QStringLiteral("global") : QStringLiteral("project"), Graphemes::prefix(*content, 120));
}

} // namespace

QCoro::Task<std::expected<QueuedGoal, QString>>
VaultGoalQueue::addGoal(QString workingDirectory, QString title, QString body, qint64 priority) {
    // The daemon's own store writes the note, so what it reads back is what was queued.
    const std::expected<Goal, QString> goal = GoalStore(workingDirectory).addGoal(title, body, priority);
    // The store's error is passed on bare; the tool puts its own "Error:" wording in front of it.
    if (!goal) {
        co_return std::unexpected(goal.error());
    }
    // Filled from the goal the store gave back and not from the arguments, so the caller sees the
    // id and path the store chose.
    co_return QueuedGoal{
        .id = goal->id, .title = goal->title, .priority = goal->priority, .notePath = goal->path};
}

VaultGoalQueue& VaultGoalQueue::shared() {
    // Built on the first call, once even if several threads arrive together, and shared by all
    // callers.
    static VaultGoalQueue queue;
    return queue;
}

// The executors keep copies of `services`, but those copies only refer to the stores, config and
// host, which must therefore outlive the executors in the table.
void registerLearningTools(ToolRoutingTable& table, const LearningToolServices& services) {
    // Takes a plain function pointer, so a tool function that needs no waiting is added by its
    // address if it has this signature. One that has to await something needs a
    // FunctionToolExecutor, as below.
    const auto synchronous =
        [services](QString (*run)(const LearningToolServices&, const ToolArguments&, const ToolContext&)) {
            return std::make_shared<MainThreadFunctionExecutor>(
                [services, run](const ToolArguments& arguments, const ToolContext& context) {
                    return run(services, arguments, context);
                });
        };
    table.addAll({
        {QStringLiteral("record_lesson"), synchronous(&recordLesson)},
        {QStringLiteral("reflect"),
         std::make_shared<FunctionToolExecutor>(
             [services](QJsonObject object, ToolContext) { return reflect(services, std::move(object)); })},
        {QStringLiteral("propose_skill"), synchronous(&proposeSkill)},
        {QStringLiteral("add_goal"),
         std::make_shared<FunctionToolExecutor>([services](QJsonObject object, ToolContext context) {
             return addGoal(services, std::move(object), std::move(context));
         })},
        {QStringLiteral("remember"),
         std::make_shared<FunctionToolExecutor>([services](QJsonObject object, ToolContext context) {
             return remember(services, std::move(object), std::move(context));
         })},
    });
}

} // namespace tolva
