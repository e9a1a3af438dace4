#include "tools/tool_definitions.h"
#include "tools/tool_schema.h"

namespace tolva::ToolDefinitions {

using namespace ToolSchema;

// Provisional one-sentence descriptions; the full texts and the remaining
// parameters of these tools are still to be written.

const QJsonObject& askUser() {
    static const QJsonObject definition = tool(
        "ask_user",
        "Ask the user to choose between specific options, shown as option cards answered with a single "
        "click.",
        {optional("options",
                  arrayOfObjects("The options to choose from",
                                 {required("label", stringParam("Short label of the option")),
                                  required("description", stringParam("What choosing the option means"))}))});
    return definition;
}

const QJsonObject& recordLesson() {
    static const QJsonObject definition =
        tool("record_lesson", "Save a one-sentence lesson that later runs receive when it is relevant and "
                              "that the user sees in the Learning panel.");
    return definition;
}

const QJsonObject& rememberTool() {
    static const QJsonObject definition =
        tool("remember", "Store a durable fact about the project or the user in persistent memory; lessons "
                         "about your own behaviour belong to record_lesson.");
    return definition;
}

const QJsonObject& reflectTool() {
    static const QJsonObject definition =
        tool("reflect", "Run a reflection pass over the most recent completed run.");
    return definition;
}

const QJsonObject& proposeSkill() {
    static const QJsonObject definition =
        tool("propose_skill", "Propose a SKILL.md resting on at least three recorded lessons; it has no "
                              "effect until the user approves it in the Learning panel.");
    return definition;
}

const QJsonObject& addGoal() {
    static const QJsonObject definition =
        tool("add_goal", "Queue a goal for the autonomous daemon, for follow-up work that should not hold up "
                         "the conversation.");
    return definition;
}

} // namespace tolva::ToolDefinitions
