/*
 * Builds the system prompt for one request out of the base prompt, stored settings and the
 * services in sources_. The prepend steps return a new string with their block on top, then the
 * append steps extend the same string in place; a step with nothing to say leaves the prompt as it
 * was. Project memory can be recalled beforehand on a worker and handed in with the request,
 * otherwise it is searched during assembly. Lessons come last, and the ids of those put in are
 * returned with the text.
 */
#include "engine/system_prompt.h"

#include "core/graphemes.h"
#include "core/skill.h"
#include "core/skills_settings_storage.h"
#include "core/skills_store.h"
#include "core/soul_file.h"
#include "core/standardized_path.h"
#include "core/worker_task.h"

#include <QDir>
#include <algorithm>

namespace tolva {

namespace SystemPromptTexts {

// Raw texts, one line of the instructions per line of source.
QString modeInstructions(AgentMode mode) {
    // There is no default case, so a mode outside these three falls through to the empty string at
    // the end.
    switch (mode) {
    case AgentMode::plan:
        return QStringLiteral(
            R"(MODE: Plan.
IMPORTANT — Your FIRST response must be SHORT (under 150 words). Acknowledge what the user wants to build, then ask 2-3 focused clarifying questions (e.g. target platform, key constraints, scale, must-have vs nice-to-have features). This reassures the user the system is working and gathers context before you invest time planning.
Once the user answers (or if they say "just go" / "skip"), THEN produce the full detailed plan with architecture, steps, tradeoffs, and timeline. Do not implement until the user approves the plan.)");
    case AgentMode::fullStack:
        return QStringLiteral(
            R"(MODE: Full Stack Build.
IMPORTANT — Do NOT ask clarifying questions. Start building IMMEDIATELY.
1. Inspect the project structure and existing code using tools (tree_view, read_file, grep_search).
2. Produce a brief Mermaid architecture diagram showing what you'll build and how it fits into the existing codebase.
3. Implement the feature step by step — write real code, create/edit files, run builds, and fix errors as you go.
4. After implementation, run tests or build commands to verify your work.
If something is genuinely ambiguous (e.g. you cannot determine the tech stack from the project), state your assumption and proceed. The user chose Build mode because they want code, not questions.

CRITICAL: When writing or modifying code, you MUST use the write_file or edit_file tools to write code directly to disk.
Do NOT paste large code blocks into your text response — the user expects files to appear on disk in real time.
In your text, show only a brief summary of what you wrote (filename, purpose, key changes). The actual code goes through tool calls.)");
    case AgentMode::spec:
        return QStringLiteral(
            R"(MODE: Spec.
IMPORTANT — Your FIRST response must be SHORT (under 150 words). Confirm what the user wants to spec out, then present 3-5 structured clarifying questions (numbered, specific, with example answers where helpful). This reassures the user that the system understood their request and is gathering the right context.
Once the user answers (or says "just go" / "skip"), produce the full detailed spec. Proceed only after gathering enough context.)");
    }
    return {};
}

const QString& markupNote() {
    // The raw string opens with a line break, which is what separates the note from the mode
    // instructions it is joined to.
    static const QString note = QStringLiteral(
        R"(
IMPORTANT: Do NOT output raw XML, function calls, or tool invocation markup (e.g. <execute>, <function>, <tool_call>) in your text response. Use the native tool_calls API mechanism instead. Any XML tool markup in your text will be stripped and may cause unexpected behavior.)");
    return note;
}

const QString& lessonsHeading() {
    static const QString heading = QStringLiteral(
        "\n\n## Learned Lessons\nLessons distilled from previous runs \u2014 apply when relevant:\n");
    return heading;
}

} // namespace SystemPromptTexts

namespace {

// "<opening>" + body + "<closing>" in front of the prompt.
QString framed(const QString& opening, const QString& body, const QString& closing, const QString& prompt) {
    // Nothing is inserted between the parts, so the callers' opening and closing texts must carry
    // their own line breaks.
    return opening + body + closing + prompt;
}

} // namespace

SystemPromptAssembler::SystemPromptAssembler(SystemPromptSources sources, UserDefaults& defaults,
                                             const Clock& clock)
    : sources_(sources), defaults_(defaults), clock_(clock) {}

// Read from the top, the finished prompt holds the mode instructions with the markup note, skills,
// mind, developer profile, soul, base prompt, working directory, project facts and context, symbol
// graph, project memory, temporal summary, intents, low confidence note and lessons. Moving a call
// below moves its block, and the prepend calls appear in reverse of their order here.
AssembledSystemPrompt SystemPromptAssembler::assemble(const SystemPromptRequest& request) {
    // Each step puts its block in front of what is there, so the last one read
    // ends up on top.
    QString prompt = request.basePrompt;
    prompt = prependSoulContent(prompt, request);
    // Passing no profile makes the step load the stored one.
    prompt = prependDeveloperProfileContent(prompt, std::nullopt);
    prompt = prependMindContent(prompt, request);
    prompt = prependSkillsContent(prompt, request);
    prompt = prependModeInstructions(prompt, request);

    if (!request.workingDirectory.isEmpty()) {
        prompt += QStringLiteral("\n\nCurrent working directory: ") + request.workingDirectory;
    }
    appendProjectBlocks(prompt, request);
    appendSymbolGraphSummary(prompt);
    appendProjectMemory(prompt, request);
    appendTemporalIntelligence(prompt, request);
    appendIntentContext(prompt);
    appendLowConfidenceNote(prompt);
    // This stays behind the other steps because, without a user message, the prompt built so far
    // becomes the query that picks the lessons.
    QStringList injected = appendLessons(prompt, request);
    return AssembledSystemPrompt{std::move(prompt), std::move(injected)};
}

// ---- in front of the base prompt ----

QString SystemPromptAssembler::prependSoulContent(const QString& prompt,
                                                  const SystemPromptRequest& request) const {
    const auto soul = SoulStorage::loadSoul(request.workingDirectory);
    if (!soul) {
        return prompt;
    }
    return framed(QStringLiteral("\n\n--- Soul: ") + soul->name + QStringLiteral(" ---\n"), soul->body,
                  QStringLiteral("\n\n--- End of soul ---\n\n"), prompt);
}

// A given profile is used instead of loading the stored one. The block is joined straight onto the
// prompt without a frame, so any heading or spacing has to come from promptBlock() itself.
QString
SystemPromptAssembler::prependDeveloperProfileContent(const QString& prompt,
                                                      const std::optional<DeveloperProfile>& profile) const {
    const auto block = (profile ? *profile : DeveloperProfile::load()).promptBlock();
    return block ? *block + prompt : prompt;
}

QString SystemPromptAssembler::prependMindContent(const QString& prompt,
                                                  const SystemPromptRequest& request) const {
    // The mind comes from the learning service, whereas the soul is read through its storage
    // class; both are looked up by the request's working directory.
    const auto mind = sources_.learning.get().loadMind(request.workingDirectory);
    if (!mind) {
        return prompt;
    }
    return framed(QStringLiteral("\n\n--- Mind: ") + mind->name + QStringLiteral(" ---\n"), mind->body,
                  QStringLiteral("\n\n--- End of mind ---\n\n"), prompt);
}

QString SystemPromptAssembler::prependSkillsContent(const QString& prompt,
                                                    const SystemPromptRequest& request) const {
    // Only the skills the user switched on: a skill that merely matches the
    // message would let any project's skill folder speak to the model unasked.
    const QSet<QString> allowlist = SkillsSettingsStorage::loadAllowlist(defaults_);
    QString block;
    for (const Skill& skill : SkillsStorage::loadSkills(request.workingDirectory)) {
        if (SkillsSettingsStorage::isEnabled(skill, allowlist)) {
            // Each enabled skill gets its own opening line, but one closing line ends them all:
            // two skills give two "Skill" headers and a single "End of skills".
            block += QStringLiteral("\n\n--- Skill: ") + skill.name + QStringLiteral(" ---\n") + skill.body;
        }
    }
    if (block.isEmpty()) {
        return prompt;
    }
    return block + QStringLiteral("\n\n--- End of skills ---\n\n") + prompt;
}

QString SystemPromptAssembler::prependModeInstructions(const QString& prompt,
                                                       const SystemPromptRequest& request) const {
    // The markup note is added whatever the mode, even if the mode has no instructions.
    return SystemPromptTexts::modeInstructions(request.agentMode) + SystemPromptTexts::markupNote() +
           QStringLiteral("\n\n") + prompt;
}

// ---- behind it ----

void SystemPromptAssembler::appendProjectBlocks(QString& prompt, const SystemPromptRequest& request) const {
    // Without a project config the context is skipped as well as the facts, since both are read
    // through it.
    if (!request.projectConfig) {
        return;
    }
    request.projectConfig->appendFacts(prompt);
    if (const auto context = request.projectConfig->loadContext(request.workingDirectory)) {
        prompt += QStringLiteral("\n\n## Project Context\n") + *context;
    }
}

void SystemPromptAssembler::appendSymbolGraphSummary(QString& prompt) const {
    // An empty graph is left out before any summary is built.
    if (sources_.symbolGraph.get().symbolCount() < 1) {
        return;
    }
    const QString summary = sources_.symbolGraph.get().apiSummary(kSymbolGraphTokens);
    // The summary can be a placeholder instead of real content, and it is recognised by this
    // wording alone. If the graph's text changes, this string must change with it, or the
    // placeholder ends up in the prompt.
    if (!summary.contains(QStringLiteral("No symbol graph loaded"))) {
        prompt += QStringLiteral("\n\n# Project Symbol Graph\n\n") + summary;
    }
}

bool SystemPromptAssembler::projectMemoryEnabled(const QString& workingDirectory) const {
    // A setting that was never stored counts as on, but an empty working directory turns project
    // memory off regardless.
    return defaults_.boolean(kProjectMemoryEnabledKey).value_or(true) && !workingDirectory.isEmpty();
}

// The order of the stores is their priority: the first one to return a block wins and the later
// ones are not asked. It uses no member state, which lets recallProjectMemory() run it on a
// worker.
std::optional<QString>
SystemPromptAssembler::firstMemoryBlock(const QList<std::shared_ptr<ProjectMemoryStore>>& stores,
                                        const QString& query) {
    for (const auto& store : stores) {
        if (auto block = store->budgetedMemoryBlock(query, kProjectMemoryTokens)) {
            return block;
        }
    }
    return std::nullopt;
}

// The parameters are taken by value because the coroutine needs them after it has been suspended,
// when a caller's references could be gone. An empty result means project memory is off; a result
// whose block is empty means the search ran and found nothing.
QCoro::Task<std::optional<RecalledProjectMemory>>
SystemPromptAssembler::recallProjectMemory(QString workingDirectory, QString query) const {
    if (!projectMemoryEnabled(workingDirectory)) {
        co_return std::nullopt;
    }
    // The stores are made here, from the settings of this thread; the worker owns them.
    QCoro::Task<std::optional<QString>> recalled = runOnWorker(
        [stores = activeMemoryStores(workingDirectory), query] { return firstMemoryBlock(stores, query); });
    // The folder travels with the block so that appendProjectMemory() can tell whether the recall
    // belongs to its request.
    co_return RecalledProjectMemory{workingDirectory, co_await recalled};
}

void SystemPromptAssembler::appendProjectMemory(QString& prompt, const SystemPromptRequest& request) const {
    if (!projectMemoryEnabled(request.workingDirectory)) {
        return;
    }
    // A recall for the same folder is final even when its block is empty, so the search is not
    // repeated. With no recall, or one for another folder, the stores are searched here on the
    // calling thread. The paths are compared as written: a recall for "/p" does not serve a
    // request for "/p/", which merely costs a fresh search.
    const std::optional<QString> block =
        request.projectMemory && request.projectMemory->workingDirectory == request.workingDirectory
            ? request.projectMemory->block
            : firstMemoryBlock(activeMemoryStores(request.workingDirectory),
                               request.lastUserMessage.value_or(QString()));
    if (block) {
        prompt += *block;
    }
}

void SystemPromptAssembler::appendTemporalIntelligence(QString& prompt,
                                                       const SystemPromptRequest& request) const {
    if (request.workingDirectory.isEmpty()) {
        return;
    }
    const auto snapshot = sources_.context.get().temporalSnapshot(kTemporalTokens);
    // The service keeps its last snapshot when the folder changes, or when the
    // new folder has no history: another project's hotspots would mislead the
    // model about this one.
    if (!snapshot ||
        standardizedPath(snapshot->workingDirectory) != standardizedPath(request.workingDirectory)) {
        // Both paths are standardized before they are compared, so another spelling of the same
        // folder does not discard a valid snapshot.
        return;
    }
    if (!snapshot->promptSummary.isEmpty()) {
        prompt += QStringLiteral("\n\n") + snapshot->promptSummary;
    }
}

void SystemPromptAssembler::appendIntentContext(QString& prompt) const {
    if (const auto fragment = sources_.context.get().activeIntentPromptFragment()) {
        prompt += QStringLiteral("\n\n") + *fragment;
    }
}

void SystemPromptAssembler::appendLowConfidenceNote(QString& prompt) const {
    if (const auto fragment = sources_.context.get().lowConfidencePromptFragment()) {
        prompt += QStringLiteral("\n\n") + *fragment;
    }
}

// Appends the lessons that fit and returns their ids, in the order they appear in the prompt. The
// result is empty when learning is off or no lesson was put in.
QStringList SystemPromptAssembler::appendLessons(QString& prompt, const SystemPromptRequest& request) {
    const LessonInjectionSettings settings = sources_.learning.get().lessonInjectionSettings();
    if (!settings.learningEnabled) {
        return {};
    }
    // A missing message and an empty one are treated alike: the prompt itself is the query.
    const QString query =
        request.lastUserMessage && !request.lastUserMessage->isEmpty() ? *request.lastUserMessage : prompt;
    // A stored count outside the allowed range is pulled to the nearer bound, so a setting of zero
    // or less asks for kMinLessons.
    const qint64 limit = std::clamp(settings.lessonInjectionCount, kMinLessons, kMaxLessons);
    // One reading of the clock serves both the choice of lessons and the record of their use.
    const Date now = clock_.now();

    QString block = SystemPromptTexts::lessonsHeading();
    // Every line ends in a line break, after which a character always begins,
    // so the block's count is the sum of its parts' counts.
    qsizetype characters = Graphemes::count(block);
    QStringList injected;
    for (const PromptLesson& lesson : sources_.learning.get().relevantLessons(query, limit, now)) {
        const QString line = QStringLiteral("- ") + lesson.text + u'\n';
        const qsizetype lineCharacters = Graphemes::count(line);
        // The first line too long ends the block, even when later ones would fit.
        if (characters + lineCharacters > kLessonsBlockLimit) {
            // A line that exactly reaches the limit still fits, and the heading has already been
            // counted. With 100 characters left, lines of 60, 50 and 20 give only the first: 40
            // remain, the 50 ends the loop and the 20 is not tried.
            break;
        }
        block += line;
        characters += lineCharacters;
        injected.append(lesson.id);
    }
    // The heading is not added without a lesson below it, and nothing is recorded.
    if (injected.isEmpty()) {
        return {};
    }
    prompt += block;
    // Only lessons that made it into the prompt are recorded, not those the limit kept out.
    sources_.learning.get().recordInjection(injected, now);
    return injected;
}

// ---- helpers other steps use ----

QList<std::shared_ptr<ProjectMemoryStore>>
SystemPromptAssembler::activeMemoryStores(const QString& workingDirectory) const {
    if (workingDirectory.isEmpty()) {
        return {};
    }
    // The stores are requested by the standardized path, so different spellings of one folder lead
    // to the same request.
    const QString base = standardizedPath(workingDirectory);
    QList<std::shared_ptr<ProjectMemoryStore>> stores;
    // The semantic store goes in first because firstMemoryBlock() takes the first answer, which
    // makes the summary store the fallback. An unset setting counts as on; switched off, the
    // summary store is the only one.
    if (defaults_.boolean(kSemanticMemoryEnabledKey).value_or(true)) {
        stores.append(sources_.projectMemory.get().semanticStore(base));
    }
    stores.append(sources_.projectMemory.get().summaryStore(base));
    return stores;
}

// Looks at the top level of the folder only, and takes directories and hidden entries into account
// as well as files.
QSet<QString> SystemPromptAssembler::detectFileExtensions(const QString& workingDirectory) {
    if (workingDirectory.isEmpty()) {
        return {};
    }
    // Sorted by name: the file system's own order differs from one disk to the
    // next, and the first 50 must not.
    QStringList names =
        QDir(workingDirectory)
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    // QString's own ordering goes by character code and not by locale, so uppercase names sort
    // before lowercase ones on every system.
    std::sort(names.begin(), names.end());
    QSet<QString> extensions;
    // first() must not be asked for more names than there are, hence the smaller of the two
    // numbers.
    for (const QString& name : names.first(std::min(names.size(), kMaxListedEntries))) {
        const qsizetype dot = name.lastIndexOf(u'.');
        // The extension runs from the last dot and keeps it: "a.tar.gz" gives ".gz" and
        // ".gitignore" gives ".gitignore". Names with no dot, or with nothing after the last one,
        // give none. Case is kept, so ".H" and ".h" are two entries.
        if (dot >= 0 && dot + 1 < name.size()) {
            extensions.insert(name.sliced(dot));
        }
    }
    return extensions;
}

} // namespace tolva
