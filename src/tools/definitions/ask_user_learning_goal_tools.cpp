/*
 * Describes to the model the tools that ask the user a question, record lessons and facts, reflect
 * on a run, propose a skill and queue a goal. Each function builds its JSON definition on the
 * first call and returns a reference to that same object from then on. The table at the end holds
 * the functions' addresses, so handing it out builds no definition. Nothing here runs a tool:
 * names, parameters and wording are all there is.
 */
#include "tools/tool_definitions.h"
#include "tools/tool_schema.h"

namespace tolva::ToolDefinitions {

using namespace ToolSchema;

namespace {

// The range of 2 to 4 options is given in the description text, not as a number to the schema
// helpers. Each option is an object that needs both its label and its description.
const QJsonObject& askUser() {
    // A static local is initialized once, even with several threads calling, and the reference
    // returned stays good until the program's statics are destroyed.
    static const QJsonObject definition = tool(
        "ask_user",
        "Present a question to the user with multiple-choice options. The user will see a clickable grid of "
        "option cards (A, B, C, D format) and can select their answer with a single click. Use this whenever "
        "you need the user to choose between specific options.",
        {required("question", stringParam("The question to ask the user")),
         required(
             "options",
             arrayOfObjects(
                 "2-4 options for the user to choose from",
                 {required("label", stringParam("Short label for the option (e.g. 'Option A')")),
                  required("description", stringParam("Longer description of what this option means"))}))});
    return definition;
}

// Only the text is required. The values for category and scope, their defaults and the limit of
// 280 characters are stated in the descriptions alone, so a change to any of them has to be made
// in that wording too.
const QJsonObject& recordLesson() {
    static const QJsonObject definition =
        tool("record_lesson",
             "Save a durable lesson learned during this run (e.g. a pitfall to avoid, a project convention, "
             "a tool quirk). Lessons are injected into future runs when relevant, tracked for accuracy, and "
             "visible to the user in the Learning panel. Keep it to one imperative sentence.",
             {required("text", stringParam("The lesson, imperative, max 280 chars (e.g. 'Run make generate "
                                           "after editing project.yml in this repo')")),
              optional("category", stringParam("'tool_use', 'code_style', 'project_fact', 'process', or "
                                               "'user_preference' (default: process)")),
              optional("keywords",
                       arrayOfStrings("Trigger keywords — the lesson surfaces when a request mentions them")),
              optional("scope", stringParam("'project' (default when a project is open) or 'global'"))});
    return definition;
}

// The description sends lessons about the model's own behavior to record_lesson by name, so
// renaming that tool means editing this text as well.
const QJsonObject& rememberTool() {
    static const QJsonObject definition =
        tool("remember",
             "Store a fact in persistent memory (hybrid vector + keyword recall in future conversations). "
             "Use for durable facts about the project or user — not for lessons about your own behavior (use "
             "record_lesson for those).",
             {required("content", stringParam("The fact to remember")),
              optional("tier", stringParam("'project' (default) or 'global'")),
              optional("tags", arrayOfStrings("Optional tags for retrieval"))});
    return definition;
}

// The one parameter is optional, so a call with no arguments fits the schema.
const QJsonObject& reflectTool() {
    static const QJsonObject definition = tool(
        "reflect",
        "Run a reflection pass over the most recent completed run: distill durable lessons, adjust existing "
        "lesson confidence, and (rarely) propose a skill for user approval. Use when you notice a pattern "
        "worth keeping, or when the user asks you to learn from what just happened.",
        {optional("focus", stringParam("Optional: what to pay attention to (e.g. 'the build failures')"))});
    return definition;
}

// The minimum of three lessons is stated twice, in the tool's description and at lesson_ids, and
// the two have to agree. The ids are required while the rationale is not, so a proposal must cite
// its lessons but may leave out the reason.
const QJsonObject& proposeSkill() {
    static const QJsonObject definition =
        tool("propose_skill",
             "Propose a new or updated SKILL.md for the user to review. The proposal appears in the Learning "
             "panel as a diff and does NOTHING until the user approves it — never assume it was accepted. "
             "Requires at least 3 recorded lessons clustering around one workflow (cite their ids).",
             {required("skill_id", stringParam("kebab-case skill id (e.g. 'xcodegen-workflow')")),
              required("name", stringParam("Human-readable skill name")),
              optional("description", stringParam("One-line description (when to use the skill)")),
              required("body", stringParam("Full SKILL.md markdown body")),
              optional("rationale", stringParam("Why this skill should exist")),
              required("lesson_ids", arrayOfStrings("≥3 lesson ids this skill is distilled from"))});
    return definition;
}

// A title alone makes a complete call. Since a higher priority runs first and the default is 1, a
// goal given 5 is described as running before one that leaves it out.
const QJsonObject& addGoal() {
    static const QJsonObject definition =
        tool("add_goal",
             "Queue a goal for the autonomous daemon (vault Goals/ folder). The daemon works pending goals "
             "on a scratch branch when enabled, with every write approval-gated. Use for follow-up work that "
             "shouldn't block the current conversation.",
             {required("title", stringParam("Short goal title")),
              optional("body", stringParam("What to do and how to verify it")),
              optional("priority", integerParam("Higher runs first (default 1)"))});
    return definition;
}

} // namespace

// The functions above are local to this file, so a new tool is reached from outside only once it
// is added to this array. The array is static because a span does not own what it points to: a
// local one would be gone on return.
std::span<const Definition> askUserLearningGoalTools() {
    static constexpr Definition definitions[] = {
        &askUser, &recordLesson, &rememberTool, &reflectTool, &proposeSkill, &addGoal,
    };
    return definitions;
}

} // namespace tolva::ToolDefinitions
