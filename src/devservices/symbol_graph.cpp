/*
 * Turns a symbol-graph JSON document into the SymbolGraph structs and back. SymbolGraph::decode
 * walks the root through decoders nested like the document itself: each opens a JsonDecoder on its
 * own value, reads its fields and closes with finish, which yields the record or the failure. The
 * record helper carries a child's failure into its parent's decoder, so one bad value deep inside
 * surfaces at the root. Encoding walks the same tree, building objects from the inside out. Key
 * texts stand in both halves, so a field that is added or renamed must change in its decoder and
 * its encoder together.
 */
#include "devservices/symbol_graph.h"

#include <QJsonArray>

namespace tolva {

namespace {

// A nested record under `key`: required fails when absent, optional gives none
// for absent or null; either fails the parent when present and undecodable.
template<typename T, typename F>
std::optional<T> record(JsonDecoder& d, const QJsonValue& parent, const QString& key, bool required,
                        F decode) {
    // Once this decoder has failed its result is lost anyway, so later nested records are passed
    // over and add no failure of their own.
    if (!d.ok()) {
        return std::nullopt;
    }
    // toObject gives an empty object for a value of any other kind, so the look-up then yields
    // undefined and the key counts as absent.
    const QJsonValue value = parent.toObject().value(key);
    // A null under a required key is not caught here: it goes on to `decode`, whose own
    // JsonDecoder judges it. With "platform": null the result is none and the parent stays good;
    // with no "module" key the parent fails with "key not found".
    if (value.isUndefined() || (!required && value.isNull())) {
        if (required) {
            d.fail(key, QStringLiteral("key not found"));
        }
        // An absent optional and a missing required key return the same none. Only the state of
        // `d` tells them apart, so a caller has to end with d.finish for the failure to be seen.
        return std::nullopt;
    }
    // The child is given the path down to this key, so its messages can name the place in the
    // whole document.
    Decoded<T> decoded = decode(value, d.pathOf(key));
    if (!decoded) {
        // The child's error is reduced to its text and recorded under this key. A wrong type for
        // "major" in "minimumVersion" climbs one level per call: from decodeVersion through the
        // decoders for operating system, platform and module to the root.
        d.fail(key, decoded.error().description());
        return std::nullopt;
    }
    return std::move(*decoded);
}

// The braces fill the struct by position and all three fields have one type, so reordering the
// declaration would swap the numbers without a compile error. {"major": 5} leaves minor and patch
// as none, not zero.
Decoded<SymbolGraphVersion> decodeVersion(const QJsonValue& value, const QString& path) {
    JsonDecoder d(value, path);
    SymbolGraphVersion version{d.optionalInteger(QStringLiteral("major")),
                               d.optionalInteger(QStringLiteral("minor")),
                               d.optionalInteger(QStringLiteral("patch"))};
    return d.finish(std::move(version));
}

// The format version is carried but not compared with anything here; graphs of different versions
// are decoded by the same rules.
Decoded<SymbolGraphMetadata> decodeMetadata(const QJsonValue& value, const QString& path) {
    JsonDecoder d(value, path);
    SymbolGraphMetadata metadata;
    metadata.formatVersion =
        record<SymbolGraphVersion>(d, value, QStringLiteral("formatVersion"), false, decodeVersion);
    metadata.generator = d.optionalString(QStringLiteral("generator"));
    return d.finish(std::move(metadata));
}

// Shares decodeVersion with the metadata, so a minimum version of 13.0 is held as major 13, minor
// 0 and patch none when the document gives no patch.
Decoded<SymbolPlatform::PlatformOS> decodeOS(const QJsonValue& value, const QString& path) {
    JsonDecoder d(value, path);
    SymbolPlatform::PlatformOS os;
    os.name = d.optionalString(QStringLiteral("name"));
    os.minimumVersion =
        record<SymbolGraphVersion>(d, value, QStringLiteral("minimumVersion"), false, decodeVersion);
    return d.finish(std::move(os));
}

Decoded<SymbolPlatform> decodePlatform(const QJsonValue& value, const QString& path) {
    JsonDecoder d(value, path);
    SymbolPlatform platform;
    platform.operatingSystem =
        record<SymbolPlatform::PlatformOS>(d, value, QStringLiteral("operatingSystem"), false, decodeOS);
    platform.architecture = d.optionalString(QStringLiteral("architecture"));
    return d.finish(std::move(platform));
}

// The name is required because the struct has no way to show it as absent, and the summary's title
// is built from it.
Decoded<SymbolGraphModule> decodeModule(const QJsonValue& value, const QString& path) {
    JsonDecoder d(value, path);
    SymbolGraphModule module;
    module.name = d.string(QStringLiteral("name"));
    module.platform = record<SymbolPlatform>(d, value, QStringLiteral("platform"), false, decodePlatform);
    return d.finish(std::move(module));
}

// Serves both the sub-heading and the declaration of a symbol. A fragment without a spelling still
// decodes; memberLine in the service passes over it.
Decoded<SymbolNode::DeclarationFragment> decodeFragment(const QJsonValue& value, const QString& path) {
    JsonDecoder d(value, path);
    SymbolNode::DeclarationFragment fragment{d.optionalString(QStringLiteral("kind")),
                                             d.optionalString(QStringLiteral("spelling")),
                                             d.optionalString(QStringLiteral("preciseIdentifier"))};
    return d.finish(std::move(fragment));
}

// Requiring the precise identifier gives nameOf in the service its last resort when a symbol has
// neither a title nor path components.
Decoded<SymbolNode::SymbolIdentifier> decodeIdentifier(const QJsonValue& value, const QString& path) {
    JsonDecoder d(value, path);
    SymbolNode::SymbolIdentifier identifier{d.string(QStringLiteral("precise")),
                                            d.optionalString(QStringLiteral("interfaceLanguage"))};
    return d.finish(std::move(identifier));
}

// The identifier stays free text rather than an enum, so a kind this program does not know still
// decodes. The summary picks out the kinds it lists by comparing this text.
Decoded<SymbolNode::SymbolKind> decodeKind(const QJsonValue& value, const QString& path) {
    JsonDecoder d(value, path);
    SymbolNode::SymbolKind kind{d.string(QStringLiteral("identifier")),
                                d.optionalString(QStringLiteral("displayName"))};
    return d.finish(std::move(kind));
}

Decoded<SymbolNode::SymbolNames> decodeNames(const QJsonValue& value, const QString& path) {
    JsonDecoder d(value, path);
    SymbolNode::SymbolNames names;
    names.title = d.optionalString(QStringLiteral("title"));
    names.subHeading =
        d.optionalArray<SymbolNode::DeclarationFragment>(QStringLiteral("subHeading"), decodeFragment);
    return d.finish(std::move(names));
}

// A line is an object holding a text, not a bare string, hence this decoder in place of
// optionalStringArray.
Decoded<SymbolNode::DocComment::DocLine> decodeDocLine(const QJsonValue& value, const QString& path) {
    JsonDecoder d(value, path);
    SymbolNode::DocComment::DocLine line{d.optionalString(QStringLiteral("text"))};
    return d.finish(std::move(line));
}

Decoded<SymbolNode::DocComment> decodeDocComment(const QJsonValue& value, const QString& path) {
    JsonDecoder d(value, path);
    SymbolNode::DocComment comment{
        d.optionalArray<SymbolNode::DocComment::DocLine>(QStringLiteral("lines"), decodeDocLine)};
    return d.finish(std::move(comment));
}

// Both numbers are stored as read, with no shift of base and no range check here.
Decoded<SymbolNode::SymbolLocation::Position> decodePosition(const QJsonValue& value, const QString& path) {
    JsonDecoder d(value, path);
    SymbolNode::SymbolLocation::Position position{d.optionalInteger(QStringLiteral("line")),
                                                  d.optionalInteger(QStringLiteral("character"))};
    return d.finish(std::move(position));
}

Decoded<SymbolNode::SymbolLocation> decodeLocation(const QJsonValue& value, const QString& path) {
    JsonDecoder d(value, path);
    SymbolNode::SymbolLocation location;
    location.uri = d.optionalString(QStringLiteral("uri"));
    location.position = record<SymbolNode::SymbolLocation::Position>(d, value, QStringLiteral("position"),
                                                                     false, decodePosition);
    return d.finish(std::move(location));
}

// Only the identifier and the kind are required; a symbol with nothing else decodes, and
// encodeSymbol must then leave the other keys out.
Decoded<SymbolNode> decodeSymbol(const QJsonValue& value, const QString& path) {
    JsonDecoder d(value, path);
    SymbolNode symbol;
    // When this gives none, `d` has already failed, so the default-built identifier never leaves
    // the function: finish returns the failure in place of the symbol. The same holds for the kind
    // below.
    if (auto identifier = record<SymbolNode::SymbolIdentifier>(d, value, QStringLiteral("identifier"), true,
                                                               decodeIdentifier)) {
        symbol.identifier = std::move(*identifier);
    }
    if (auto kind = record<SymbolNode::SymbolKind>(d, value, QStringLiteral("kind"), true, decodeKind)) {
        symbol.kind = std::move(*kind);
    }
    symbol.pathComponents = d.optionalStringArray(QStringLiteral("pathComponents"));
    symbol.names = record<SymbolNode::SymbolNames>(d, value, QStringLiteral("names"), false, decodeNames);
    symbol.docComment =
        record<SymbolNode::DocComment>(d, value, QStringLiteral("docComment"), false, decodeDocComment);
    // None and a list are not the same to the service: memberLine falls back to the symbol's name
    // only when this field is none.
    symbol.declarationFragments = d.optionalArray<SymbolNode::DeclarationFragment>(
        QStringLiteral("declarationFragments"), decodeFragment);
    symbol.accessLevel = d.optionalString(QStringLiteral("accessLevel"));
    symbol.location =
        record<SymbolNode::SymbolLocation>(d, value, QStringLiteral("location"), false, decodeLocation);
    return d.finish(std::move(symbol));
}

// Filled by position from strings, so swapping two fields in the struct would exchange source and
// target unnoticed by the compiler. The target is required even when a targetFallback is given.
Decoded<SymbolRelation> decodeRelation(const QJsonValue& value, const QString& path) {
    JsonDecoder d(value, path);
    SymbolRelation relation{d.string(QStringLiteral("source")), d.string(QStringLiteral("target")),
                            d.string(QStringLiteral("kind")),
                            d.optionalString(QStringLiteral("targetFallback"))};
    return d.finish(std::move(relation));
}

// ---- encoding ----

void put(QJsonObject& object, const QString& key, const std::optional<QString>& value) {
    JsonEncode::insertIfPresent(object, key, value);
}

// Tests presence, not value, so a zero is written: major 5, minor 0 and no patch become {"major":
// 5, "minor": 0}.
void put(QJsonObject& object, const QString& key, const std::optional<qint64>& value) {
    if (value) {
        object.insert(key, QJsonValue(*value));
    }
}

QJsonObject encodeVersion(const SymbolGraphVersion& version) {
    QJsonObject object;
    put(object, QStringLiteral("major"), version.major);
    put(object, QStringLiteral("minor"), version.minor);
    put(object, QStringLiteral("patch"), version.patch);
    return object;
}

QJsonObject encodeFragment(const SymbolNode::DeclarationFragment& fragment) {
    QJsonObject object;
    put(object, QStringLiteral("kind"), fragment.kind);
    put(object, QStringLiteral("spelling"), fragment.spelling);
    put(object, QStringLiteral("preciseIdentifier"), fragment.preciseIdentifier);
    return object;
}

// A named function because two optional fields, subHeading and declarationFragments, pass it to
// insertIfPresent as their encoder.
QJsonArray encodeFragments(const QList<SymbolNode::DeclarationFragment>& fragments) {
    return JsonEncode::array(fragments, encodeFragment);
}

QJsonObject encodeSymbol(const SymbolNode& symbol) {
    QJsonObject identifier{{QStringLiteral("precise"), symbol.identifier.precise}};
    put(identifier, QStringLiteral("interfaceLanguage"), symbol.identifier.interfaceLanguage);
    QJsonObject kind{{QStringLiteral("identifier"), symbol.kind.identifier}};
    put(kind, QStringLiteral("displayName"), symbol.kind.displayName);
    // The two inner objects must be complete by now. QJsonObject is a value, so a key put into
    // `identifier` or `kind` after this line would not reach the copy held in `object`.
    QJsonObject object{{QStringLiteral("identifier"), identifier}, {QStringLiteral("kind"), kind}};
    JsonEncode::insertIfPresent(object, QStringLiteral("pathComponents"), symbol.pathComponents,
                                JsonEncode::strings);
    JsonEncode::insertIfPresent(
        object, QStringLiteral("names"), symbol.names, [](const SymbolNode::SymbolNames& names) {
            // A names record with neither field gives an empty object here, which keeps "present
            // but empty" apart from "absent".
            QJsonObject out;
            put(out, QStringLiteral("title"), names.title);
            JsonEncode::insertIfPresent(out, QStringLiteral("subHeading"), names.subHeading, encodeFragments);
            return out;
        });
    JsonEncode::insertIfPresent(
        object, QStringLiteral("docComment"), symbol.docComment, [](const SymbolNode::DocComment& comment) {
            QJsonObject out;
            JsonEncode::insertIfPresent(out, QStringLiteral("lines"), comment.lines,
                                        [](const QList<SymbolNode::DocComment::DocLine>& lines) {
                                            return JsonEncode::array(
                                                lines, [](const SymbolNode::DocComment::DocLine& line) {
                                                    // A line without a text still yields an object, so
                                                    // the number and order of the lines survive a round
                                                    // trip.
                                                    QJsonObject entry;
                                                    put(entry, QStringLiteral("text"), line.text);
                                                    return entry;
                                                });
                                        });
            return out;
        });
    JsonEncode::insertIfPresent(object, QStringLiteral("declarationFragments"), symbol.declarationFragments,
                                encodeFragments);
    put(object, QStringLiteral("accessLevel"), symbol.accessLevel);
    JsonEncode::insertIfPresent(
        object, QStringLiteral("location"), symbol.location, [](const SymbolNode::SymbolLocation& location) {
            QJsonObject out;
            put(out, QStringLiteral("uri"), location.uri);
            JsonEncode::insertIfPresent(out, QStringLiteral("position"), location.position,
                                        [](const SymbolNode::SymbolLocation::Position& position) {
                                            QJsonObject entry;
                                            put(entry, QStringLiteral("line"), position.line);
                                            put(entry, QStringLiteral("character"), position.character);
                                            return entry;
                                        });
            return out;
        });
    return object;
}

} // namespace

// Bytes that do not parse end here with the parser's error. A caller that already holds a parsed
// value can use the other overload directly.
Decoded<SymbolGraph> SymbolGraph::decode(const QByteArray& json) {
    const auto parsed = parseJson(json);
    if (!parsed) {
        return std::unexpected(parsed.error());
    }
    return decode(*parsed);
}

// The decoder is opened without a path because this value is the root; the paths of nested records
// grow from here.
Decoded<SymbolGraph> SymbolGraph::decode(const QJsonValue& value) {
    JsonDecoder d(value);
    SymbolGraph graph;
    graph.metadata = record<SymbolGraphMetadata>(d, value, QStringLiteral("metadata"), false, decodeMetadata);
    if (auto module = record<SymbolGraphModule>(d, value, QStringLiteral("module"), true, decodeModule)) {
        graph.module = std::move(*module);
    }
    // Read with array rather than optionalArray, as are the relationships: both keys have to be in
    // the document.
    graph.symbols = d.array<SymbolNode>(QStringLiteral("symbols"), decodeSymbol);
    graph.relationships = d.array<SymbolRelation>(QStringLiteral("relationships"), decodeRelation);
    return d.finish(std::move(graph));
}

// Writes the module, symbols and relationships keys even when they hold nothing, since decode
// fails without them. Only optional fields are dropped.
QJsonObject SymbolGraph::encode() const {
    QJsonObject root;
    JsonEncode::insertIfPresent(root, QStringLiteral("metadata"), metadata,
                                [](const SymbolGraphMetadata& data) {
                                    QJsonObject out;
                                    JsonEncode::insertIfPresent(out, QStringLiteral("formatVersion"),
                                                                data.formatVersion, encodeVersion);
                                    put(out, QStringLiteral("generator"), data.generator);
                                    return out;
                                });
    QJsonObject moduleObject{{QStringLiteral("name"), module.name}};
    JsonEncode::insertIfPresent(
        moduleObject, QStringLiteral("platform"), module.platform, [](const SymbolPlatform& platform) {
            QJsonObject out;
            JsonEncode::insertIfPresent(out, QStringLiteral("operatingSystem"), platform.operatingSystem,
                                        [](const SymbolPlatform::PlatformOS& os) {
                                            QJsonObject entry;
                                            put(entry, QStringLiteral("name"), os.name);
                                            JsonEncode::insertIfPresent(entry,
                                                                        QStringLiteral("minimumVersion"),
                                                                        os.minimumVersion, encodeVersion);
                                            return entry;
                                        });
            put(out, QStringLiteral("architecture"), platform.architecture);
            return out;
        });
    // Inserted only after the platform was added, because the root takes a copy of the object as
    // it is at this moment.
    root.insert(QStringLiteral("module"), moduleObject);
    root.insert(QStringLiteral("symbols"), JsonEncode::array(symbols, encodeSymbol));
    root.insert(QStringLiteral("relationships"),
                JsonEncode::array(relationships, [](const SymbolRelation& relation) {
                    // The three strings go in unconditionally, even when empty, because
                    // decodeRelation requires their keys.
                    QJsonObject out{{QStringLiteral("source"), relation.source},
                                    {QStringLiteral("target"), relation.target},
                                    {QStringLiteral("kind"), relation.kind}};
                    put(out, QStringLiteral("targetFallback"), relation.targetFallback);
                    return out;
                }));
    return root;
}

} // namespace tolva
