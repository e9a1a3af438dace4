#include "engine/request_fit.h"

#include "engine/request_messages.h"

#include <QJsonDocument>
#include <QStringList>
#include <algorithm>
#include <utility>
#include <vector>

namespace tolva::RequestFit {

qint64 toolTokens(const QJsonArray& tools) {
    if (tools.isEmpty()) {
        return 0;
    }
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
    std::ranges::stable_sort(parts, std::greater<>(), &std::pair<qint64, QString>::first);
    QStringList taken;
    for (const auto& [tokens, part] : parts) {
        if (tokens > 0) {
            taken.append(QStringLiteral("%1 %2").arg(part).arg(tokens));
        }
    }
    return QStringLiteral(
               "This request needs about %1 tokens, more than the %2 of %3's context (%4). The model's "
               "server may cut it without saying so: offer fewer tools (a preset with a tool list), "
               "start a new chat or choose a model with a larger context.")
        .arg(size.total())
        .arg(model.contextWindow)
        .arg(model.displayName, taken.join(QStringLiteral(", ")));
}

} // namespace tolva::RequestFit
