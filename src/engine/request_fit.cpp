/*
 * Estimates what a request takes of a model's context and reduces the tool list when it takes too
 * much. fitTools() works before the tool list is fixed, trying ever smaller selections made by
 * only(); measure() and notice() judge a whole request and word the warning. Both paths use
 * toolTokens(), so their figures for the definitions agree. A context window of zero or less
 * counts as unknown and turns off both the warning and the reduction.
 */
#include "engine/request_fit.h"

#include "engine/request_messages.h"
#include "tools/tool_definitions.h"

#include <QJsonDocument>
#include <algorithm>
#include <utility>
#include <vector>

namespace tolva::RequestFit {

qint64 toolTokens(const QJsonArray& tools) {
    // An empty array would still serialize to "[]" and count as one token.
    if (tools.isEmpty()) {
        return 0;
    }
    // The size is in UTF-8 bytes, and the added 1 covers the rounding down: 402 bytes give 100 + 1
    // = 101.
    return QJsonDocument(tools).toJson(QJsonDocument::Compact).size() / 4 + 1;
}

Size measure(const QList<Message>& request, qint64 toolTokens, const EnhancedAIModel& model) {
    Size size;
    for (const Message& message : request) {
        (message.role == Message::Role::system ? size.instructions : size.conversation) +=
            RequestMessages::estimateMessageTokens(message);
    }
    size.tools = model.capabilities.supportsTools ? toolTokens : 0;
    size.answer = model.maxOutput;
    return size;
}

std::optional<QString> notice(const Size& size, const EnhancedAIModel& model) {
    // A request that fills the context exactly still fits.
    if (model.contextWindow <= 0 || size.total() <= model.contextWindow) {
        return std::nullopt;
    }
    // Largest first: what to cut is what takes the most.
    std::vector<std::pair<qint64, QString>> parts{
        {size.tools, QStringLiteral("tool definitions")},
        {size.instructions, QStringLiteral("instructions")},
        {size.conversation, QStringLiteral("conversation")},
        {size.answer, QStringLiteral("room for the answer")},
    };
    // The stable sort keeps the order above on a tie: tools and conversation at 3000 each name
    // "tool definitions".
    std::ranges::stable_sort(parts, std::greater<>(), &std::pair<qint64, QString>::first);
    // One sentence, short enough to be read whole where it is shown.
    return QStringLiteral("This request needs about %1 tokens, more than the %2 of %3's context, mostly for "
                          "%4: start a new chat or choose a model with a larger context.")
        .arg(size.total())
        .arg(model.contextWindow)
        .arg(model.displayName, parts.front().second);
}

const QSet<QString>& coreToolNames() {
    static const QSet<QString> names{
        QStringLiteral("read_file"),      QStringLiteral("write_file"),   QStringLiteral("edit_file"),
        QStringLiteral("delete_file"),    QStringLiteral("move_file"),    QStringLiteral("create_directory"),
        QStringLiteral("list_directory"), QStringLiteral("search_files"), QStringLiteral("grep_search"),
        QStringLiteral("run_command"),
    };
    return names;
}

namespace {

// The tools of `tools` whose names `keep` admits, in their order, with their routes.
template<typename Keep> OfferedTools only(const OfferedTools& tools, Keep keep) {
    OfferedTools kept;
    for (const QJsonValue& value : tools.definitions) {
        const QJsonObject definition = value.toObject();
        const QString name = ToolDefinitions::toolName(definition).value_or(QString());
        if (!keep(name)) {
            continue;
        }
        // The route is looked up first, so a name found in both sets is kept as an MCP tool. A
        // definition found in neither is left out.
        if (const auto route = tools.mcpRoutes.constFind(name); route != tools.mcpRoutes.cend()) {
            kept.addMcpTool(definition, name, *route);
        } else if (tools.builtInNames.contains(name)) {
            kept.addBuiltIn(definition, name);
        }
    }
    return kept;
}

} // namespace

FittedTools fitTools(OfferedTools tools, qint64 instructionTokens, const EnhancedAIModel& model) {
    const qint64 given = toolTokens(tools.definitions);
    // Half of what the instructions and the answer leave: the other half is the conversation's.
    const qint64 room =
        (model.contextWindow - model.maxOutput - RequestMessages::kReservedTokens - instructionTokens) / 2;
    // With 20,000 tokens left after the answer, the reserve and the instructions, `room` is
    // 10,000. It can be negative when those alone pass the window; then no definitions fit.
    if (model.contextWindow <= 0 || !model.capabilities.supportsTools || given <= room) {
        return {std::move(tools), given, std::nullopt};
    }
    // Both lambdas refer to `tools`, and the notice below still counts its definitions, so it must
    // not be moved from past this point.
    const auto builtIn = [&](const QString& name) { return tools.builtInNames.contains(name); };
    const auto core = [&](const QString& name) { return builtIn(name) && coreToolNames().contains(name); };
    struct Choice {
        OfferedTools tools;
        QString what;
    };
    std::vector<Choice> choices;
    // Without MCP tools this choice would remove nothing of use, so the core tools are tried at
    // once.
    if (!tools.mcpRoutes.isEmpty()) {
        choices.push_back({only(tools, builtIn), QStringLiteral("only its built-in tools, without the MCP "
                                                                "servers' ones")});
    }
    choices.push_back({only(tools, core), QStringLiteral("only the core file, search and shell tools")});
    choices.push_back({OfferedTools(), QStringLiteral("no tools")});
    for (Choice& choice : choices) {
        const qint64 tokens = toolTokens(choice.tools.definitions);
        // With room for 2000, built-in tools of 5000 are passed over and core tools of 1500 are
        // taken. The empty choice is accepted even when `room` is negative, so the loop always
        // returns and the end is never reached.
        if (tokens <= room || choice.tools.definitions.isEmpty()) {
            // In one pass: a model's name may hold a "%".
            QString notice =
                QStringLiteral("The %1 tools take about %2 tokens, more than the %3-token context "
                               "of %4 leaves them, so this run offers %5.")
                    .arg(QString::number(tools.definitions.size()), QString::number(given),
                         QString::number(model.contextWindow), model.displayName, choice.what);
            return {std::move(choice.tools), tokens, std::move(notice)};
        }
    }
    Q_UNREACHABLE();
}

} // namespace tolva::RequestFit
