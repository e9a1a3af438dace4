#pragma once

// Stream events and their parts as short readable text, for failure messages
// of tests and fuzz targets alike.

#include "providers/stream_event.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QList>
#include <QString>
#include <optional>
#include <string>

namespace tolva::test {

inline std::string describe(const QList<ToolCallDelta>& deltas) {
    QJsonArray encoded;
    for (const ToolCallDelta& delta : deltas) {
        encoded.append(encodeToolCallDelta(delta));
    }
    return QJsonDocument(encoded).toJson(QJsonDocument::Compact).toStdString();
}

inline std::string describe(const std::optional<QString>& text) {
    return text ? '"' + text->toStdString() + '"' : std::string("<none>");
}

inline std::string describe(const std::optional<qint64>& count) {
    return count ? std::to_string(*count) : std::string("?");
}

inline std::string describe(const StreamEvent& event) {
    if (const auto* text = event.asText()) {
        return "text(" + text->text.toStdString() + ")";
    }
    if (const auto* thinking = event.asThinking()) {
        return "thinking(" + thinking->text.toStdString() + ")";
    }
    if (const auto* done = event.asDone()) {
        return "done(" + done->finishReason.toStdString() + ")";
    }
    if (const auto* usage = event.asUsage()) {
        return "usage(in " + describe(usage->usage.inputTokens) + ", out " +
               describe(usage->usage.outputTokens) + ")";
    }
    if (const auto* signature = event.asTextSignature()) {
        return "textSignature(" + signature->signature.toStdString() + ")";
    }
    return "toolCallDelta" + describe(event.asToolCallDeltas()->deltas);
}

inline std::string describe(const std::optional<StreamEvent>& event) {
    return event ? describe(*event) : std::string("<no event>");
}

inline std::string describe(const QList<StreamEvent>& events) {
    std::string out = "[";
    for (const StreamEvent& event : events) {
        out += (out.size() > 1 ? ", " : "") + describe(event);
    }
    return out + "]";
}

} // namespace tolva::test
