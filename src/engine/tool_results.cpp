#include "engine/chat_view_model.h"

#include "core/graphemes.h"
#include "engine/request_messages.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace tolva {

namespace {

const QSet<QString>& fileWriteTools() {
    static const QSet<QString> names{QStringLiteral("edit_file"), QStringLiteral("write_file"),
                                     QStringLiteral("create_file"), QStringLiteral("append_file")};
    return names;
}

std::optional<QJsonObject> argumentObject(const QString& arguments) {
    const QJsonDocument document = QJsonDocument::fromJson(arguments.toUtf8());
    return document.isObject() ? std::optional(document.object()) : std::nullopt;
}

std::optional<ActivityEntry::Metadata> activityMetadata(const std::optional<QJsonObject>& arguments) {
    if (!arguments) {
        return std::nullopt;
    }
    ActivityEntry::Metadata metadata;
    if (const QJsonValue path = arguments->value(QStringLiteral("path")); path.isString()) {
        metadata.filePath = path.toString();
    } else if (const QJsonValue paths = arguments->value(QStringLiteral("paths")); paths.isArray()) {
        const QJsonArray list = paths.toArray();
        const bool allTexts = std::all_of(list.begin(), list.end(), [](const QJsonValue& v) { return v.isString(); });
        if (!list.isEmpty() && allTexts) {
            metadata.filePath = list.first().toString();
        }
    }
    if (const QJsonValue command = arguments->value(QStringLiteral("command")); command.isString()) {
        metadata.command = command.toString();
    }
    return metadata;
}

} // namespace

void ChatViewModel::handleToolResults(const AgentRun& run, const QList<ToolCall>& calls, const QStringList& results) {
    QList<ToolCallStatus> statuses = activeToolCalls_;
    for (qsizetype i = 0; i < calls.size(); ++i) {
        const ToolCall& call = calls[i];
        const QString result = RequestMessages::truncateToolResult(
            i < results.size() ? results[i] : RequestMessages::kCallNotRunResult, RequestMessages::kToolResultChars);
        const bool failed = ToolCallStatus::isFailureResult(result);
        appendToRunConversation(run, Message::make(Message::Role::tool, result, call.id, std::nullopt, clock_.now()));

        if (i < statuses.size()) {
            statuses[i].finish(result, clock_);
            setActiveToolCalls(statuses);
        }

        const std::optional<QJsonObject> arguments = argumentObject(call.arguments);
        activityStore_.append(ActivityEntry{
            QUuid::createUuid(),
            clock_.now(),
            call.name,
            Graphemes::prefix(result, 150).trimmed(),
            !failed,
            run.conversationId,
            activityMetadata(arguments),
        });

        if (fileWriteTools().contains(call.name) && !failed && arguments) {
            if (const QJsonValue path = arguments->value(QStringLiteral("path")); path.isString()) {
                currentRunCodeChanges_.append(CodeChange{
                    QUuid::createUuid(),
                    path.toString(),
                    call.name == u"create_file" ? CodeChange::Operation::created : CodeChange::Operation::edited,
                    Graphemes::prefix(result, 2000),
                });
            }
        }
    }
}

void ChatViewModel::answerInterruptedToolCalls() {
    if (const auto pending = std::exchange(pendingToolCalls_, std::nullopt)) {
        answerToolCallsInPlace(pending->conversationId, pending->assistantMessageId, pending->calls, {},
                               kCallInterruptedResult);
    }
}

} // namespace tolva
