#pragma once

#include "core/conversation.h"
#include "core/json_coding.h"
#include "mcp/wire/any_codable_value.h"
#include "mcp/wire/json_schema.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <variant>

namespace tolva {

// The protocol revision the client offers and the local server answers with.
inline const QString kMCPProtocolVersion = QStringLiteral("2025-11-25");
// The oldest revision a server may answer with; every revision from it up to
// kMCPProtocolVersion is spoken.
inline const QString kMCPOldestProtocolVersion = QStringLiteral("2024-11-05");

// Revisions are dates, so they compare as text.
bool isSupportedMCPProtocolVersion(const QString& version);

struct ToolsCapability {
    std::optional<bool> listChanged;
    bool operator==(const ToolsCapability&) const = default;
};
struct ResourcesCapability {
    std::optional<bool> subscribe;
    std::optional<bool> listChanged;
    bool operator==(const ResourcesCapability&) const = default;
};
struct PromptsCapability {
    std::optional<bool> listChanged;
    bool operator==(const PromptsCapability&) const = default;
};
// Any value but null under "logging" counts as the capability.
struct LoggingCapability {
    bool operator==(const LoggingCapability&) const = default;
};

// What a server says it supports; kept, not acted on.
struct MCPServerCapabilities {
    std::optional<ToolsCapability> tools;
    std::optional<ResourcesCapability> resources;
    std::optional<PromptsCapability> prompts;
    std::optional<LoggingCapability> logging;
    bool operator==(const MCPServerCapabilities&) const = default;
};

struct MCPServerInfo {
    QString name;
    QString version;
    bool operator==(const MCPServerInfo&) const = default;
};

// The result of "initialize". The server's protocol version is kept as sent.
struct MCPInitializeResult {
    QString protocolVersion;
    MCPServerCapabilities capabilities;
    MCPServerInfo serverInfo;
};

// One tool a server offers, identified by its name. Its input schema is kept
// exactly as the server sent it: only a provider adapts it, to what it accepts.
struct MCPToolDefinition {
    QString name;
    std::optional<QString> description;
    std::optional<QJsonObject> inputSchema;
    bool operator==(const MCPToolDefinition&) const = default;
};

// The contents of one resource; "blob" is base64 text, carried as received.
struct MCPResourceContent {
    QString uri;
    std::optional<QString> mimeType;
    std::optional<QString> text;
    std::optional<QString> blob;
    bool operator==(const MCPResourceContent&) const = default;
};

// One piece of a tool result. A block of a type this client does not know is
// read as a text block naming the type.
struct MCPContentBlock {
    struct Text {
        QString text;
        bool operator==(const Text&) const = default;
    };
    // Images and audio: base64 data, as received.
    struct Image {
        QString data;
        QString mimeType;
        bool operator==(const Image&) const = default;
    };
    struct Audio {
        QString data;
        QString mimeType;
        bool operator==(const Audio&) const = default;
    };
    // An embedded resource.
    struct Resource {
        MCPResourceContent resource;
        bool operator==(const Resource&) const = default;
    };
    // A resource the server names without sending it ("resource_link").
    struct ResourceLink {
        QString uri;
        QString name;
        std::optional<QString> mimeType;
        std::optional<QString> description;
        bool operator==(const ResourceLink&) const = default;
    };
    std::variant<Text, Image, Audio, Resource, ResourceLink> content;
    bool operator==(const MCPContentBlock&) const = default;
};

// The result of "tools/call".
struct MCPToolResult {
    QList<MCPContentBlock> content;
    std::optional<bool> isError;
    std::optional<QJsonObject> structuredContent;
    // The blocks that did not decode, each as its path and why
    // ("result.content[1].data: key not found"); the others
    // stay, so one malformed block costs only itself.
    QStringList droppedBlocks;
    bool operator==(const MCPToolResult&) const = default;

    bool failed() const { return isError.value_or(false); }
    // The text blocks' texts joined with "\n"; other blocks add nothing.
    QString textContent() const;
    // The whole result as the model reads it, one block after another: texts and
    // embedded text resources as they are, resource links by URI and name, images,
    // audio and binary resources named by type and size (their base64 never goes
    // into text), the structured content only when there is no block at all, and
    // a line for each block left out. A failed result begins "Error: ", as every
    // failed tool's does.
    QString modelText() const;
    // The images among the blocks, in order: image blocks and embedded
    // resources of an image type. modelText() names each of them too.
    QList<ImageAttachment> images() const;
};

// One entry of a server's resource list, identified by its URI.
struct MCPResource {
    QString uri;
    QString name;
    std::optional<QString> description;
    std::optional<QString> mimeType;
    bool operator==(const MCPResource&) const = default;
};

struct MCPPromptArgument {
    QString name;
    std::optional<QString> description;
    std::optional<bool> required;
    bool operator==(const MCPPromptArgument&) const = default;
};

// One entry of a server's prompt list, identified by its name.
struct MCPPrompt {
    QString name;
    std::optional<QString> description;
    std::optional<QList<MCPPromptArgument>> arguments;
    bool operator==(const MCPPrompt&) const = default;
};

// Each record decodes from a JSON object, all or nothing, unknown keys ignored,
// but for a tool result: a result without "content" has no blocks, and a block
// that does not decode is left out and named in droppedBlocks;
// a missing or null optional key giving no member; encoding leaves absent members
// out and writes a present capability without members as {}.
Decoded<MCPServerCapabilities> decodeMCPServerCapabilities(const QJsonValue& value, const QString& path = {});
Decoded<MCPServerInfo> decodeMCPServerInfo(const QJsonValue& value, const QString& path = {});
Decoded<MCPInitializeResult> decodeMCPInitializeResult(const QJsonValue& value, const QString& path = {});
Decoded<MCPToolDefinition> decodeMCPToolDefinition(const QJsonValue& value, const QString& path = {});
Decoded<MCPResourceContent> decodeMCPResourceContent(const QJsonValue& value, const QString& path = {});
Decoded<MCPContentBlock> decodeMCPContentBlock(const QJsonValue& value, const QString& path = {});
Decoded<MCPToolResult> decodeMCPToolResult(const QJsonValue& value, const QString& path = {});
// The same from the reply as read, its text, image and audio payloads shared,
// not copied: a long result is never held twice on its way.
Decoded<MCPToolResult> decodeMCPToolResult(const AnyCodableValue& value, const QString& path = {});
Decoded<MCPResource> decodeMCPResource(const QJsonValue& value, const QString& path = {});
Decoded<MCPPromptArgument> decodeMCPPromptArgument(const QJsonValue& value, const QString& path = {});
Decoded<MCPPrompt> decodeMCPPrompt(const QJsonValue& value, const QString& path = {});

QJsonObject encodeMCPServerCapabilities(const MCPServerCapabilities& capabilities);
QJsonObject encodeMCPServerInfo(const MCPServerInfo& info);
QJsonObject encodeMCPInitializeResult(const MCPInitializeResult& result);
QJsonObject encodeMCPToolDefinition(const MCPToolDefinition& tool);
QJsonObject encodeMCPResourceContent(const MCPResourceContent& content);
QJsonObject encodeMCPContentBlock(const MCPContentBlock& block);
QJsonObject encodeMCPToolResult(const MCPToolResult& result);
QJsonObject encodeMCPResource(const MCPResource& resource);
QJsonObject encodeMCPPromptArgument(const MCPPromptArgument& argument);
QJsonObject encodeMCPPrompt(const MCPPrompt& prompt);

} // namespace tolva
