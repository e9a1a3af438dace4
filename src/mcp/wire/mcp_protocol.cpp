/*
 * Decodes and encodes the records exchanged with an MCP server, from the handshake to tools,
 * resources and prompts, and renders tool results for the model. The QJsonValue decoders share
 * record(), which pairs a decoder with a callback that fills the members. A tool result can also
 * arrive in tree form: its blocks are then read directly and the remaining members go through the
 * Qt form. Both ways use takeBlocks(), so a block that cannot be read is noted in the result
 * instead of failing it. modelText(), images() and textContent() are later views of that decoded
 * result.
 */
#include "mcp/wire/mcp_protocol.h"

#include "mcp/wire/wire_decoding.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <type_traits>

namespace tolva {

namespace {

// Builds an empty T, lets the callback fill it and leaves the verdict to finish(), so T must be
// default-constructible. The decoder gets the value itself, while the callback gets toObject(),
// which is empty for a value that is no object; callbacks must cope with every key missing.
template<typename T, typename F>
Decoded<T> record(const QJsonValue& value, const QString& path, F&& readMembers) {
    JsonDecoder d(value, path);
    T out;
    readMembers(d, value.toObject(), out);
    return d.finish(std::move(out));
}

const QString kType = QStringLiteral("type");

// For the kind "image", the type "image/png" and a decoded size of 3 this gives "[image:
// image/png, 3 bytes]". An empty type reads "unknown type".
QString named(const QString& kind, const QString& mimeType, const QString& data) {
    return QStringLiteral("[%1: %2, %3 bytes]")
        .arg(kind, mimeType.isEmpty() ? QStringLiteral("unknown type") : mimeType)
        .arg(ImageAttachment::decodedSize(data));
}

// The last branch has no test of its own and serves resource links. A new kind of content would
// land there too, and would compile only if it had the same members.
QString modelTextOf(const MCPContentBlock& block) {
    return std::visit(
        [](const auto& content) -> QString {
            using T = std::decay_t<decltype(content)>;
            if constexpr (std::is_same_v<T, MCPContentBlock::Text>) {
                return content.text;
            } else if constexpr (std::is_same_v<T, MCPContentBlock::Image>) {
                return named(QStringLiteral("image"), content.mimeType, content.data);
            } else if constexpr (std::is_same_v<T, MCPContentBlock::Audio>) {
                return named(QStringLiteral("audio"), content.mimeType, content.data);
            } else if constexpr (std::is_same_v<T, MCPContentBlock::Resource>) {
                const MCPResourceContent& resource = content.resource;
                // Text wins when a resource has both text and a blob. It is appended after arg()
                // has run, so a "%1" inside the text stays as it is.
                if (resource.text) {
                    return QStringLiteral("[resource: %1]\n").arg(resource.uri) + *resource.text;
                }
                // A resource with neither text nor blob ends here as well, with empty data, so it
                // still leaves a line that gives its uri.
                return named(QStringLiteral("resource ") + resource.uri,
                             resource.mimeType.value_or(QString()), resource.blob.value_or(QString()));
            } else {
                QString link = QStringLiteral("[resource link: %1 <%2>").arg(content.name, content.uri);
                if (content.mimeType) {
                    link += QStringLiteral(", ") + *content.mimeType;
                }
                if (content.description) {
                    link += QStringLiteral(": ") + *content.description;
                }
                return link + u']';
            }
        },
        block.content);
}

// A content block's payload inside structured content: its data named, as a
// block's own is, so that base64 never reaches the model as text.
bool carriesPayload(const QJsonObject& object) {
    // A "blob" text marks a payload whatever the type. "data" counts only beside the type "image"
    // or "audio", so an ordinary {"data": "rows"} is left alone.
    const QString type = object.value(kType).toString();
    return object.value(QStringLiteral("blob")).isString() ||
           ((type == u"image" || type == u"audio") && object.value(QStringLiteral("data")).isString());
}

// Rebuilds arrays element by element and changes objects in a copy, so the caller's value is
// untouched. Texts, numbers, booleans and null come back as they are.
QJsonValue withoutPayloads(const QJsonValue& value) {
    if (value.isArray()) {
        QJsonArray list;
        for (const QJsonValue& element : value.toArray()) {
            list.append(withoutPayloads(element));
        }
        return list;
    }
    if (!value.isObject()) {
        return value;
    }
    QJsonObject object = value.toObject();
    if (carriesPayload(object)) {
        const QString key =
            object.contains(QStringLiteral("blob")) ? QStringLiteral("blob") : QStringLiteral("data");
        const QString kind = object.value(kType).toString();
        // The description takes the payload's place under the same key, so the object keeps its
        // shape. A resource's content has no "type" of its own, which is why "resource" stands in
        // for an empty kind.
        object.insert(key, named(kind.isEmpty() ? QStringLiteral("resource") : kind,
                                 object.value(QStringLiteral("mimeType")).toString(),
                                 object.value(key).toString()));
        return object;
    }
    // Only values are assigned, never keys added or removed, so the iterator stays valid through
    // the loop.
    for (auto it = object.begin(); it != object.end(); ++it) {
        *it = withoutPayloads(*it);
    }
    return object;
}

} // namespace

// Both ends are included. This is a plain text comparison; it follows the order of time because
// MCP versions are dates written year first with a fixed width.
bool isSupportedMCPProtocolVersion(const QString& version) {
    return version >= kMCPOldestProtocolVersion && version <= kMCPProtocolVersion;
}

// Puts the parts together in a fixed order: readable blocks, then structured content if nothing
// else was sent, then a note for each block that was dropped. The error prefix comes last because
// it looks at the start of the finished text.
QString MCPToolResult::modelText() const {
    QStringList parts;
    parts.reserve(content.size() + 1);
    for (const MCPContentBlock& block : content) {
        parts.append(modelTextOf(block));
    }
    // Servers give their structured content as blocks too, in their own words
    // or as JSON: only a result without blocks needs it written out.
    if (structuredContent && content.isEmpty() && droppedBlocks.isEmpty()) {
        // An object goes in and an object comes back, so toObject() loses nothing here.
        const QJsonObject shown = withoutPayloads(*structuredContent).toObject();
        parts.append(QString::fromUtf8(QJsonDocument(shown).toJson(QJsonDocument::Compact)));
    }
    // These notes follow all the readable blocks; where a dropped block stood among them is not
    // kept. They also keep the text from being empty when no block could be read.
    for (const QString& dropped : droppedBlocks) {
        parts.append(QStringLiteral("[content block left out, it could not be read: %1]").arg(dropped));
    }
    QString text = parts.size() == 1 ? parts.first() : parts.join(u'\n');
    // A failed result with the text "File not found" becomes "Error: File not found", while
    // "ERROR: disk full" is left alone. A failed result with no parts at all still gives "Error:
    // ", so the model sees that it failed.
    if (failed() && !text.startsWith(QStringLiteral("error"), Qt::CaseInsensitive)) {
        text.prepend(QStringLiteral("Error: "));
    }
    return text;
}

// Collects image blocks and embedded image resources in the order of the blocks. Resource links
// and structured content give no images.
QList<ImageAttachment> MCPToolResult::images() const {
    QList<ImageAttachment> images;
    for (const MCPContentBlock& block : content) {
        if (const auto* image = std::get_if<MCPContentBlock::Image>(&block.content)) {
            images.append({image->mimeType, image->data});
        } else if (const auto* resource = std::get_if<MCPContentBlock::Resource>(&block.content)) {
            const MCPResourceContent& embedded = resource->resource;
            // All three conditions are needed: a resource with a blob but no type, or with the
            // type "application/pdf", is not taken as an image and shows only in modelText().
            if (embedded.blob && embedded.mimeType && embedded.mimeType->startsWith(u"image/")) {
                images.append({*embedded.mimeType, *embedded.blob});
            }
        }
    }
    return images;
}

// Unlike modelText(), this adds no error prefix and skips every block that is not text; without
// text blocks the result is empty. A block of unknown type was decoded as text, so its bracketed
// note does appear here.
QString MCPToolResult::textContent() const {
    QStringList texts;
    for (const MCPContentBlock& block : content) {
        if (const auto* text = std::get_if<MCPContentBlock::Text>(&block.content)) {
            texts.append(text->text);
        }
    }
    // One block, the usual case, shares its text instead of copying it.
    return texts.size() == 1 ? texts.first() : texts.join(u'\n');
}

// Presence carries meaning of its own: "tools": {} gives a set capability with listChanged unset,
// which is not the same as no "tools". Each nested callback has its own decoder named d, which
// hides the outer one, so a flag is read from its own capability's object.
Decoded<MCPServerCapabilities> decodeMCPServerCapabilities(const QJsonValue& value, const QString& path) {
    return record<MCPServerCapabilities>(
        value, path, [](JsonDecoder& d, const QJsonObject& o, MCPServerCapabilities& c) {
            c.tools = WireDecoding::optional<ToolsCapability>(
                d, o, QStringLiteral("tools"), [](const QJsonValue& v, const QString& p) {
                    return record<ToolsCapability>(
                        v, p, [](JsonDecoder& d, const QJsonObject&, ToolsCapability& t) {
                            t.listChanged = d.optionalBoolean(QStringLiteral("listChanged"));
                        });
                });
            c.resources = WireDecoding::optional<ResourcesCapability>(
                d, o, QStringLiteral("resources"), [](const QJsonValue& v, const QString& p) {
                    return record<ResourcesCapability>(
                        v, p, [](JsonDecoder& d, const QJsonObject&, ResourcesCapability& r) {
                            r.subscribe = d.optionalBoolean(QStringLiteral("subscribe"));
                            r.listChanged = d.optionalBoolean(QStringLiteral("listChanged"));
                        });
                });
            c.prompts = WireDecoding::optional<PromptsCapability>(
                d, o, QStringLiteral("prompts"), [](const QJsonValue& v, const QString& p) {
                    return record<PromptsCapability>(
                        v, p, [](JsonDecoder& d, const QJsonObject&, PromptsCapability& r) {
                            r.listChanged = d.optionalBoolean(QStringLiteral("listChanged"));
                        });
                });
            // Only the presence of the member matters; the callback ignores the value and cannot
            // fail.
            c.logging = WireDecoding::optional<LoggingCapability>(
                d, o, QStringLiteral("logging"),
                [](const QJsonValue&, const QString&) -> Decoded<LoggingCapability> {
                    return LoggingCapability{};
                });
        });
}

Decoded<MCPServerInfo> decodeMCPServerInfo(const QJsonValue& value, const QString& path) {
    return record<MCPServerInfo>(value, path, [](JsonDecoder& d, const QJsonObject&, MCPServerInfo& info) {
        info.name = d.string(QStringLiteral("name"));
        info.version = d.string(QStringLiteral("version"));
    });
}

// The version is kept as the server sent it. Whether it lies in the supported range is a separate
// question, answered by isSupportedMCPProtocolVersion() and not asked here.
Decoded<MCPInitializeResult> decodeMCPInitializeResult(const QJsonValue& value, const QString& path) {
    return record<MCPInitializeResult>(
        value, path, [](JsonDecoder& d, const QJsonObject& o, MCPInitializeResult& r) {
            r.protocolVersion = d.string(QStringLiteral("protocolVersion"));
            // Capabilities and server info are required, unlike the individual capabilities
            // inside, so a handshake without either one fails.
            r.capabilities = WireDecoding::required<MCPServerCapabilities>(
                d, o, QStringLiteral("capabilities"), decodeMCPServerCapabilities);
            r.serverInfo = WireDecoding::required<MCPServerInfo>(d, o, QStringLiteral("serverInfo"),
                                                                 decodeMCPServerInfo);
        });
}

// The input schema is kept as raw JSON and not passed through decodeJSONSchema(), which would drop
// keys outside its subset and fail on forms it does not know. One unusual schema therefore does
// not cost the tool.
Decoded<MCPToolDefinition> decodeMCPToolDefinition(const QJsonValue& value, const QString& path) {
    return record<MCPToolDefinition>(
        value, path, [](JsonDecoder& d, const QJsonObject& o, MCPToolDefinition& tool) {
            tool.name = d.string(QStringLiteral("name"));
            tool.description = d.optionalString(QStringLiteral("description"));
            // Any form of schema keeps the tool; one that is no object is left for the
            // offer to replace with the closest form a provider takes.
            if (const QJsonValue schema = o.value(QStringLiteral("inputSchema")); schema.isObject()) {
                tool.inputSchema = schema.toObject();
            }
        });
}

// Only the uri is required. Text and blob may both be there or both be missing, and readers such
// as modelTextOf() have to handle each case.
Decoded<MCPResourceContent> decodeMCPResourceContent(const QJsonValue& value, const QString& path) {
    return record<MCPResourceContent>(value, path,
                                      [](JsonDecoder& d, const QJsonObject&, MCPResourceContent& c) {
                                          c.uri = d.string(QStringLiteral("uri"));
                                          c.mimeType = d.optionalString(QStringLiteral("mimeType"));
                                          c.text = d.optionalString(QStringLiteral("text"));
                                          c.blob = d.optionalString(QStringLiteral("blob"));
                                      });
}

// Reads "type" first and lets it decide which other members are needed. plainBlock() is a shortcut
// for the text, image and audio branches, so a change to those has to be made in both places.
Decoded<MCPContentBlock> decodeMCPContentBlock(const QJsonValue& value, const QString& path) {
    return record<MCPContentBlock>(
        value, path, [](JsonDecoder& d, const QJsonObject& o, MCPContentBlock& block) {
            const QString type = d.string(kType);
            // Without a readable type there is nothing to choose a branch by. Going on would treat
            // the block as one of unknown type.
            if (!d.ok()) {
                return;
            }
            if (type == u"text") {
                block.content = MCPContentBlock::Text{d.string(QStringLiteral("text"))};
            } else if (type == u"image") {
                QString data = d.string(QStringLiteral("data"));
                block.content = MCPContentBlock::Image{std::move(data), d.string(QStringLiteral("mimeType"))};
            } else if (type == u"audio") {
                QString data = d.string(QStringLiteral("data"));
                block.content = MCPContentBlock::Audio{std::move(data), d.string(QStringLiteral("mimeType"))};
            } else if (type == u"resource") {
                // The resource lies one level down, as in {"type": "resource", "resource": {"uri":
                // ...}}, and so has a decoder of its own. The members of a resource link, below,
                // lie on the block itself.
                block.content = MCPContentBlock::Resource{WireDecoding::required<MCPResourceContent>(
                    d, o, QStringLiteral("resource"), decodeMCPResourceContent)};
            } else if (type == u"resource_link") {
                MCPContentBlock::ResourceLink link;
                link.uri = d.string(QStringLiteral("uri"));
                link.name = d.string(QStringLiteral("name"));
                link.mimeType = d.optionalString(QStringLiteral("mimeType"));
                link.description = d.optionalString(QStringLiteral("description"));
                block.content = std::move(link);
            } else {
                // A type this code does not know is no failure: "video" becomes the text "[unknown
                // content type: video]". The block's other members are not kept, so encoding it
                // again writes a text block.
                block.content = MCPContentBlock::Text{QStringLiteral("[unknown content type: %1]").arg(type)};
            }
        });
}

namespace {

const QString kContent = QStringLiteral("content");

// Each block of a result's content in turn, `decodeAt(i, path)` decoding the
// one at `i`; those that do not decode are named, the others kept.
template<typename DecodeAt>
void takeBlocks(MCPToolResult& result, qsizetype count, const QString& contentPath, DecodeAt&& decodeAt) {
    // Every block ends in exactly one of the two lists, so from an empty result their sizes add up
    // to count. With the content path "content", the third block is decoded under "content[2]".
    for (qsizetype i = 0; i < count; ++i) {
        Decoded<MCPContentBlock> block = decodeAt(i, contentPath + u'[' + QString::number(i) + u']');
        if (block) {
            result.content.append(std::move(*block));
        } else {
            result.droppedBlocks.append(block.error().description());
        }
    }
}

// A text, image or audio block whose members are all there as text, taken
// without a copy of its payload; none for any other, which the record decoder
// reads (and judges).
std::optional<MCPContentBlock> plainBlock(const AnyCodableValue& block) {
    // A type that is not text cannot match any kind below, so the block goes to the record
    // decoder.
    const AnyCodableValue& type = block.member(kType);
    if (type.kind() != AnyCodableValue::Kind::string) {
        return std::nullopt;
    }
    // The written return type matters: with a deduced one the lambda would return by value and
    // copy the payload at each check.
    const auto text = [&](const char* key) -> const AnyCodableValue& {
        return block.member(QString::fromLatin1(key));
    };
    const auto isText = [](const AnyCodableValue& value) {
        return value.kind() == AnyCodableValue::Kind::string;
    };
    // A "text" block whose text is, say, a number falls through to the media test, fails it and
    // gives none; the record decoder then produces the error for it.
    if (type.toString() == u"text" && isText(text("text"))) {
        return MCPContentBlock{MCPContentBlock::Text{text("text").toString()}};
    }
    const bool media = type.toString() == u"image" || type.toString() == u"audio";
    if (!media || !isText(text("data")) || !isText(text("mimeType"))) {
        return std::nullopt;
    }
    if (type.toString() == u"image") {
        return MCPContentBlock{MCPContentBlock::Image{text("data").toString(), text("mimeType").toString()}};
    }
    return MCPContentBlock{MCPContentBlock::Audio{text("data").toString(), text("mimeType").toString()}};
}

} // namespace

// Splits the result in two so that large payloads need not be turned into Qt JSON: the small
// members are decoded first, then the blocks are added to that result.
Decoded<MCPToolResult> decodeMCPToolResult(const AnyCodableValue& value, const QString& path) {
    const AnyCodableValue& content = value.member(kContent);
    // Null content is let through, as the Qt form also takes it for no blocks. Any other content
    // that is not an array goes to that form, which fails with "expected an array".
    if (value.kind() != AnyCodableValue::Kind::object ||
        (content.kind() != AnyCodableValue::Kind::array && !content.isNull())) {
        // The record decoder says why.
        return decodeMCPToolResult(value.toJson(), path);
    }
    // The blocks, where a long text or an image lies, are read as they are;
    // the rest of the result is small and goes through the record decoder.
    AnyCodableValue::Object rest = value.toObject();
    // This works on a copy, so the content inside value stays in place for the loop below.
    // Removing it before toJson() is what keeps the payloads out of the conversion.
    rest.remove(kContent);
    Decoded<MCPToolResult> result =
        decodeMCPToolResult(AnyCodableValue::object(std::move(rest)).toJson(), path);
    // With the content gone, a failure here comes from another member, such as an "isError" that
    // is no boolean. It fails the whole result before any block is read.
    if (!result) {
        return result;
    }
    const AnyCodableValue::Array& blocks = content.toArray();
    // An empty path gives "content" and the path "result" gives "result.content", so no path
    // starts with a stray dot.
    const QString contentPath = path.isEmpty() ? kContent : path + u'.' + kContent;
    takeBlocks(*result, blocks.size(), contentPath,
               [&](qsizetype i, const QString& blockPath) -> Decoded<MCPContentBlock> {
                   if (std::optional<MCPContentBlock> plain = plainBlock(blocks[i])) {
                       return std::move(*plain);
                   }
                   // Only a block that plainBlock() declined is converted, one at a time, so a
                   // single odd block does not cost a conversion of the others.
                   return decodeMCPContentBlock(blocks[i].toJson(), blockPath);
               });
    return result;
}

// Reads the whole result from Qt JSON. The tree form also calls this, with the content taken out,
// so missing content has to stay acceptable here.
Decoded<MCPToolResult> decodeMCPToolResult(const QJsonValue& value, const QString& path) {
    return record<MCPToolResult>(
        value, path, [](JsonDecoder& d, const QJsonObject& o, MCPToolResult& result) {
            const QString& key = kContent;
            const QJsonValue content = o.value(key);
            if (content.isArray()) {
                const QJsonArray blocks = content.toArray();
                takeBlocks(result, blocks.size(), d.pathOf(key), [&](qsizetype i, const QString& blockPath) {
                    return decodeMCPContentBlock(blocks[i], blockPath);
                });
            } else if (!content.isUndefined() && !content.isNull()) {
                // Content of the wrong form fails the whole result, while a bad block inside an
                // array is merely dropped. Missing and null content both mean no blocks.
                d.fail(key, QStringLiteral("expected an array"));
            }
            result.isError = d.optionalBoolean(QStringLiteral("isError"));
            // Structured content that is not an object is passed over without a failure, so the
            // blocks of such a result are still usable.
            if (const QJsonValue structured = o.value(QStringLiteral("structuredContent"));
                structured.isObject()) {
                result.structuredContent = structured.toObject();
            }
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

// "required" stays unset when the server leaves it out, which keeps that case apart from an
// explicit false.
Decoded<MCPPromptArgument> decodeMCPPromptArgument(const QJsonValue& value, const QString& path) {
    return record<MCPPromptArgument>(
        value, path, [](JsonDecoder& d, const QJsonObject&, MCPPromptArgument& argument) {
            argument.name = d.string(QStringLiteral("name"));
            argument.description = d.optionalString(QStringLiteral("description"));
            argument.required = d.optionalBoolean(QStringLiteral("required"));
        });
}

Decoded<MCPPrompt> decodeMCPPrompt(const QJsonValue& value, const QString& path) {
    return record<MCPPrompt>(value, path, [](JsonDecoder& d, const QJsonObject&, MCPPrompt& prompt) {
        prompt.name = d.string(QStringLiteral("name"));
        prompt.description = d.optionalString(QStringLiteral("description"));
        // The result is optional, so a prompt sent without "arguments" is distinct from one sent
        // with an empty list.
        prompt.arguments = d.optionalArray<MCPPromptArgument>(
            QStringLiteral("arguments"),
            [](const QJsonValue& v, const QString& p) { return decodeMCPPromptArgument(v, p); });
    });
}

// A capability that is set but has no flags is written as {}, which the decoder reads back as
// present. Leaving it out would withdraw the capability.
QJsonObject encodeMCPServerCapabilities(const MCPServerCapabilities& capabilities) {
    QJsonObject object;
    JsonEncode::insertIfPresent(
        object, QStringLiteral("tools"), capabilities.tools, [](const ToolsCapability& t) {
            QJsonObject o;
            JsonEncode::insertIfPresent(o, QStringLiteral("listChanged"), t.listChanged);
            return o;
        });
    JsonEncode::insertIfPresent(
        object, QStringLiteral("resources"), capabilities.resources, [](const ResourcesCapability& r) {
            QJsonObject o;
            JsonEncode::insertIfPresent(o, QStringLiteral("subscribe"), r.subscribe);
            JsonEncode::insertIfPresent(o, QStringLiteral("listChanged"), r.listChanged);
            return o;
        });
    JsonEncode::insertIfPresent(
        object, QStringLiteral("prompts"), capabilities.prompts, [](const PromptsCapability& p) {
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

// Capabilities are written even when none is set, as {}, because the decoder requires the member.
QJsonObject encodeMCPInitializeResult(const MCPInitializeResult& result) {
    return QJsonObject{{QStringLiteral("protocolVersion"), result.protocolVersion},
                       {QStringLiteral("capabilities"), encodeMCPServerCapabilities(result.capabilities)},
                       {QStringLiteral("serverInfo"), encodeMCPServerInfo(result.serverInfo)}};
}

// The schema goes out as the raw object it was kept as, with all its keys. A tool whose schema was
// no object has none to write.
QJsonObject encodeMCPToolDefinition(const MCPToolDefinition& tool) {
    QJsonObject object{{QStringLiteral("name"), tool.name}};
    JsonEncode::insertIfPresent(object, QStringLiteral("description"), tool.description);
    JsonEncode::insertIfPresent(object, QStringLiteral("inputSchema"), tool.inputSchema);
    return object;
}

QJsonObject encodeMCPResourceContent(const MCPResourceContent& content) {
    QJsonObject object{{QStringLiteral("uri"), content.uri}};
    JsonEncode::insertIfPresent(object, QStringLiteral("mimeType"), content.mimeType);
    JsonEncode::insertIfPresent(object, QStringLiteral("text"), content.text);
    JsonEncode::insertIfPresent(object, QStringLiteral("blob"), content.blob);
    return object;
}

// Tests the kinds in turn and takes what remains to be an embedded resource. std::get throws
// std::bad_variant_access for anything else, so a new kind of content needs its own branch before
// the last return.
QJsonObject encodeMCPContentBlock(const MCPContentBlock& block) {
    if (const auto* text = std::get_if<MCPContentBlock::Text>(&block.content)) {
        return QJsonObject{{kType, QStringLiteral("text")}, {QStringLiteral("text"), text->text}};
    }
    if (const auto* image = std::get_if<MCPContentBlock::Image>(&block.content)) {
        return QJsonObject{{kType, QStringLiteral("image")},
                           {QStringLiteral("data"), image->data},
                           {QStringLiteral("mimeType"), image->mimeType}};
    }
    if (const auto* audio = std::get_if<MCPContentBlock::Audio>(&block.content)) {
        return QJsonObject{{kType, QStringLiteral("audio")},
                           {QStringLiteral("data"), audio->data},
                           {QStringLiteral("mimeType"), audio->mimeType}};
    }
    if (const auto* link = std::get_if<MCPContentBlock::ResourceLink>(&block.content)) {
        QJsonObject object{{kType, QStringLiteral("resource_link")},
                           {QStringLiteral("uri"), link->uri},
                           {QStringLiteral("name"), link->name}};
        JsonEncode::insertIfPresent(object, QStringLiteral("mimeType"), link->mimeType);
        JsonEncode::insertIfPresent(object, QStringLiteral("description"), link->description);
        return object;
    }
    return QJsonObject{
        {kType, QStringLiteral("resource")},
        {QStringLiteral("resource"),
         encodeMCPResourceContent(std::get<MCPContentBlock::Resource>(block.content).resource)}};
}

// "content" is written even when empty, as []. The notes in droppedBlocks have no place in the
// wire form and are left out, so they do not survive a round trip.
QJsonObject encodeMCPToolResult(const MCPToolResult& result) {
    QJsonObject object{{QStringLiteral("content"), JsonEncode::array(result.content, encodeMCPContentBlock)}};
    JsonEncode::insertIfPresent(object, QStringLiteral("isError"), result.isError);
    JsonEncode::insertIfPresent(object, QStringLiteral("structuredContent"), result.structuredContent);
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
    // The list needs this callback to become an array of objects; an empty but present list is
    // written as [].
    JsonEncode::insertIfPresent(object, QStringLiteral("arguments"), prompt.arguments,
                                [](const QList<MCPPromptArgument>& arguments) {
                                    return JsonEncode::array(arguments, encodeMCPPromptArgument);
                                });
    return object;
}

} // namespace tolva
