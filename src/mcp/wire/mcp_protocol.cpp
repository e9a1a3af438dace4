#include "mcp/wire/mcp_protocol.h"

#include "mcp/wire/wire_decoding.h"

#include <QJsonArray>

namespace tolva {

namespace {

template <typename T, typename F>
Decoded<T> record(const QJsonValue& value, const QString& path, F&& readMembers) {
    JsonDecoder d(value, path);
    T out;
    readMembers(d, value.toObject(), out);
    return d.finish(std::move(out));
}

const QString kType = QStringLiteral("type");

} // namespace

QString MCPToolResult::textContent() const {
    QStringList texts;
    for (const MCPContentBlock& block : content) {
        if (const auto* text = std::get_if<MCPContentBlock::Text>(&block.content)) {
            texts.append(text->text);
        }
    }
    return texts.join(u'\n');
}

Decoded<MCPServerCapabilities> decodeMCPServerCapabilities(const QJsonValue& value, const QString& path) {
    return record<MCPServerCapabilities>(value, path, [](JsonDecoder& d, const QJsonObject& o, MCPServerCapabilities& c) {
        c.tools = WireDecoding::optional<ToolsCapability>(
            d, o, QStringLiteral("tools"), [](const QJsonValue& v, const QString& p) {
                return record<ToolsCapability>(v, p, [](JsonDecoder& d, const QJsonObject&, ToolsCapability& t) {
                    t.listChanged = d.optionalBoolean(QStringLiteral("listChanged"));
                });
            });
        c.resources = WireDecoding::optional<ResourcesCapability>(
            d, o, QStringLiteral("resources"), [](const QJsonValue& v, const QString& p) {
                return record<ResourcesCapability>(v, p, [](JsonDecoder& d, const QJsonObject&, ResourcesCapability& r) {
                    r.subscribe = d.optionalBoolean(QStringLiteral("subscribe"));
                    r.listChanged = d.optionalBoolean(QStringLiteral("listChanged"));
                });
            });
        c.prompts = WireDecoding::optional<PromptsCapability>(
            d, o, QStringLiteral("prompts"), [](const QJsonValue& v, const QString& p) {
                return record<PromptsCapability>(v, p, [](JsonDecoder& d, const QJsonObject&, PromptsCapability& r) {
                    r.listChanged = d.optionalBoolean(QStringLiteral("listChanged"));
                });
            });
        c.logging = WireDecoding::optional<LoggingCapability>(
            d, o, QStringLiteral("logging"),
            [](const QJsonValue&, const QString&) -> Decoded<LoggingCapability> { return LoggingCapability{}; });
    });
}

Decoded<MCPServerInfo> decodeMCPServerInfo(const QJsonValue& value, const QString& path) {
    return record<MCPServerInfo>(value, path, [](JsonDecoder& d, const QJsonObject&, MCPServerInfo& info) {
        info.name = d.string(QStringLiteral("name"));
        info.version = d.string(QStringLiteral("version"));
    });
}

Decoded<MCPInitializeResult> decodeMCPInitializeResult(const QJsonValue& value, const QString& path) {
    return record<MCPInitializeResult>(value, path, [](JsonDecoder& d, const QJsonObject& o, MCPInitializeResult& r) {
        r.protocolVersion = d.string(QStringLiteral("protocolVersion"));
        r.capabilities = WireDecoding::required<MCPServerCapabilities>(d, o, QStringLiteral("capabilities"),
                                                                       decodeMCPServerCapabilities);
        r.serverInfo = WireDecoding::required<MCPServerInfo>(d, o, QStringLiteral("serverInfo"), decodeMCPServerInfo);
    });
}

Decoded<MCPToolDefinition> decodeMCPToolDefinition(const QJsonValue& value, const QString& path) {
    return record<MCPToolDefinition>(value, path, [](JsonDecoder& d, const QJsonObject& o, MCPToolDefinition& tool) {
        tool.name = d.string(QStringLiteral("name"));
        tool.description = d.optionalString(QStringLiteral("description"));
        tool.inputSchema = WireDecoding::optional<JSONSchema>(d, o, QStringLiteral("inputSchema"),
                                                              [](const QJsonValue& v, const QString& p) {
                                                                  return decodeJSONSchema(v, p);
                                                              });
    });
}

Decoded<MCPResourceContent> decodeMCPResourceContent(const QJsonValue& value, const QString& path) {
    return record<MCPResourceContent>(value, path, [](JsonDecoder& d, const QJsonObject&, MCPResourceContent& c) {
        c.uri = d.string(QStringLiteral("uri"));
        c.mimeType = d.optionalString(QStringLiteral("mimeType"));
        c.text = d.optionalString(QStringLiteral("text"));
        c.blob = d.optionalString(QStringLiteral("blob"));
    });
}

Decoded<MCPContentBlock> decodeMCPContentBlock(const QJsonValue& value, const QString& path) {
    return record<MCPContentBlock>(value, path, [](JsonDecoder& d, const QJsonObject& o, MCPContentBlock& block) {
        const QString type = d.string(kType);
        if (!d.ok()) {
            return;
        }
        if (type == u"text") {
            block.content = MCPContentBlock::Text{d.string(QStringLiteral("text"))};
        } else if (type == u"image") {
            QString data = d.string(QStringLiteral("data"));
            block.content = MCPContentBlock::Image{std::move(data), d.string(QStringLiteral("mimeType"))};
        } else if (type == u"resource") {
            block.content = MCPContentBlock::Resource{WireDecoding::required<MCPResourceContent>(
                d, o, QStringLiteral("resource"), decodeMCPResourceContent)};
        } else {
            block.content = MCPContentBlock::Text{QStringLiteral("[unknown content type: %1]").arg(type)};
        }
    });
}

Decoded<MCPToolResult> decodeMCPToolResult(const QJsonValue& value, const QString& path) {
    return record<MCPToolResult>(value, path, [](JsonDecoder& d, const QJsonObject&, MCPToolResult& result) {
        result.content = d.array<MCPContentBlock>(QStringLiteral("content"), [](const QJsonValue& v, const QString& p) {
            return decodeMCPContentBlock(v, p);
        });
        result.isError = d.optionalBoolean(QStringLiteral("isError"));
    });
}

Decoded<MCPResource> decodeMCPResource(const QJsonValue& value, const QString& path) {
    return record<MCPResource>(value, path, [](JsonDecoder& d, const QJsonObject&, MCPResource& resource) {
        resource.uri = d.string(QStringLiteral("uri"));
        resource.name = d.string(QStringLiteral("name"));
        resource.description = d.optionalString(QStringLiteral("description"));
        resource.mimeType = d.optionalString(QStringLiteral("mimeType"));
    });
}

Decoded<MCPPromptArgument> decodeMCPPromptArgument(const QJsonValue& value, const QString& path) {
    return record<MCPPromptArgument>(value, path, [](JsonDecoder& d, const QJsonObject&, MCPPromptArgument& argument) {
        argument.name = d.string(QStringLiteral("name"));
        argument.description = d.optionalString(QStringLiteral("description"));
        argument.required = d.optionalBoolean(QStringLiteral("required"));
    });
}

Decoded<MCPPrompt> decodeMCPPrompt(const QJsonValue& value, const QString& path) {
    return record<MCPPrompt>(value, path, [](JsonDecoder& d, const QJsonObject&, MCPPrompt& prompt) {
        prompt.name = d.string(QStringLiteral("name"));
        prompt.description = d.optionalString(QStringLiteral("description"));
        prompt.arguments = d.optionalArray<MCPPromptArgument>(
            QStringLiteral("arguments"),
            [](const QJsonValue& v, const QString& p) { return decodeMCPPromptArgument(v, p); });
    });
}

QJsonObject encodeMCPServerCapabilities(const MCPServerCapabilities& capabilities) {
    QJsonObject object;
    JsonEncode::insertIfPresent(object, QStringLiteral("tools"), capabilities.tools, [](const ToolsCapability& t) {
        QJsonObject o;
        JsonEncode::insertIfPresent(o, QStringLiteral("listChanged"), t.listChanged);
        return o;
    });
    JsonEncode::insertIfPresent(object, QStringLiteral("resources"), capabilities.resources,
                                [](const ResourcesCapability& r) {
                                    QJsonObject o;
                                    JsonEncode::insertIfPresent(o, QStringLiteral("subscribe"), r.subscribe);
                                    JsonEncode::insertIfPresent(o, QStringLiteral("listChanged"), r.listChanged);
                                    return o;
                                });
    JsonEncode::insertIfPresent(object, QStringLiteral("prompts"), capabilities.prompts, [](const PromptsCapability& p) {
        QJsonObject o;
        JsonEncode::insertIfPresent(o, QStringLiteral("listChanged"), p.listChanged);
        return o;
    });
    JsonEncode::insertIfPresent(object, QStringLiteral("logging"), capabilities.logging,
                                [](const LoggingCapability&) { return QJsonObject(); });
    return object;
}

QJsonObject encodeMCPServerInfo(const MCPServerInfo& info) {
    return QJsonObject{{QStringLiteral("name"), info.name}, {QStringLiteral("version"), info.version}};
}

QJsonObject encodeMCPInitializeResult(const MCPInitializeResult& result) {
    return QJsonObject{{QStringLiteral("protocolVersion"), result.protocolVersion},
                       {QStringLiteral("capabilities"), encodeMCPServerCapabilities(result.capabilities)},
                       {QStringLiteral("serverInfo"), encodeMCPServerInfo(result.serverInfo)}};
}

QJsonObject encodeMCPToolDefinition(const MCPToolDefinition& tool) {
    QJsonObject object{{QStringLiteral("name"), tool.name}};
    JsonEncode::insertIfPresent(object, QStringLiteral("description"), tool.description);
    JsonEncode::insertIfPresent(object, QStringLiteral("inputSchema"), tool.inputSchema, encodeJSONSchema);
    return object;
}

QJsonObject encodeMCPResourceContent(const MCPResourceContent& content) {
    QJsonObject object{{QStringLiteral("uri"), content.uri}};
    JsonEncode::insertIfPresent(object, QStringLiteral("mimeType"), content.mimeType);
    JsonEncode::insertIfPresent(object, QStringLiteral("text"), content.text);
    JsonEncode::insertIfPresent(object, QStringLiteral("blob"), content.blob);
    return object;
}

QJsonObject encodeMCPContentBlock(const MCPContentBlock& block) {
    if (const auto* text = std::get_if<MCPContentBlock::Text>(&block.content)) {
        return QJsonObject{{kType, QStringLiteral("text")}, {QStringLiteral("text"), text->text}};
    }
    if (const auto* image = std::get_if<MCPContentBlock::Image>(&block.content)) {
        return QJsonObject{{kType, QStringLiteral("image")},
                           {QStringLiteral("data"), image->data},
                           {QStringLiteral("mimeType"), image->mimeType}};
    }
    return QJsonObject{{kType, QStringLiteral("resource")},
                       {QStringLiteral("resource"),
                        encodeMCPResourceContent(std::get<MCPContentBlock::Resource>(block.content).resource)}};
}

QJsonObject encodeMCPToolResult(const MCPToolResult& result) {
    QJsonObject object{{QStringLiteral("content"), JsonEncode::array(result.content, encodeMCPContentBlock)}};
    JsonEncode::insertIfPresent(object, QStringLiteral("isError"), result.isError);
    return object;
}

QJsonObject encodeMCPResource(const MCPResource& resource) {
    QJsonObject object{{QStringLiteral("uri"), resource.uri}, {QStringLiteral("name"), resource.name}};
    JsonEncode::insertIfPresent(object, QStringLiteral("description"), resource.description);
    JsonEncode::insertIfPresent(object, QStringLiteral("mimeType"), resource.mimeType);
    return object;
}

QJsonObject encodeMCPPromptArgument(const MCPPromptArgument& argument) {
    QJsonObject object{{QStringLiteral("name"), argument.name}};
    JsonEncode::insertIfPresent(object, QStringLiteral("description"), argument.description);
    JsonEncode::insertIfPresent(object, QStringLiteral("required"), argument.required);
    return object;
}

QJsonObject encodeMCPPrompt(const MCPPrompt& prompt) {
    QJsonObject object{{QStringLiteral("name"), prompt.name}};
    JsonEncode::insertIfPresent(object, QStringLiteral("description"), prompt.description);
    JsonEncode::insertIfPresent(object, QStringLiteral("arguments"), prompt.arguments,
                                [](const QList<MCPPromptArgument>& arguments) {
                                    return JsonEncode::array(arguments, encodeMCPPromptArgument);
                                });
    return object;
}

} // namespace tolva
