/*
 * Writes a tool list as JSON text under one lock, giving the kept text back while the same list
 * returns.
 */
#include "providers/tool_list_text.h"

#include "core/json_text_writer.h"

#include <QMutexLocker>

namespace tolva {

ToolListText& ToolListText::shared() {
    static ToolListText instance;
    return instance;
}

std::optional<QByteArray> ToolListText::of(const QJsonArray& tools) {
    const QMutexLocker locker(&mutex_);
    if (text_ && tools == tools_) {
        return text_;
    }
    JsonTextWriter json;
    json.value(tools);
    std::optional<QByteArray> text = json.take();
    // A failed write leaves the kept list and its text as they were.
    if (text) {
        tools_ = tools;
        text_ = text;
    }
    return text;
}

} // namespace tolva
