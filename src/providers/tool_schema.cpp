/*
 * Turns a tool's parameter schema into the form a provider's field takes. anthropicInputSchema()
 * passes it on whole, while the Gemini functions run it through GeminiNormaliser, which walks it
 * recursively: schema() rewrites the keywords of one level, member() sends nested schemas back to
 * schema(), and for the OpenAPI subset subsetShape() finishes each level once its children are
 * done. The root schema stays unchanged beside the walk, since references are looked up in it. The
 * depth handed down counts references followed, not nesting, and is what ends a recursive type.
 */
#include "providers/tool_schema.h"

#include <QJsonArray>
#include <QSet>
#include <QStringList>
#include <optional>

namespace tolva::ToolSchema {

namespace {

const QString parametersKey = QStringLiteral("parameters");

// What the OpenAPI subset of Gemini's "parameters" has, less the bounds,
// formats, patterns and defaults that the endpoints refused.
const QSet<QString>& openAPIKeywords() {
    // A keyword missing here is cut before member() sees it. "allOf", "oneOf" and "const" can be
    // missing because schema() has rewritten them by then. One added here that holds schemas needs
    // a branch in member() too, or its contents pass through as they are.
    static const QSet<QString> keywords{
        QStringLiteral("type"),          QStringLiteral("title"),
        QStringLiteral("description"),   QStringLiteral("nullable"),
        QStringLiteral("enum"),          QStringLiteral("properties"),
        QStringLiteral("required"),      QStringLiteral("items"),
        QStringLiteral("anyOf"),         QStringLiteral("propertyOrdering"),
        QStringLiteral("minProperties"), QStringLiteral("maxProperties"),
        QStringLiteral("example"),
    };
    return keywords;
}

// Keywords neither field takes; references are resolved before they go.
const QSet<QString>& droppedEverywhere() {
    // Checked against the keywords of a schema only. A parameter named "definitions" stays,
    // because names under "properties" are walked in member().
    static const QSet<QString> keywords{
        QStringLiteral("$schema"),     QStringLiteral("$id"),   QStringLiteral("$comment"),
        QStringLiteral("$anchor"),     QStringLiteral("$defs"), QStringLiteral("$ref"),
        QStringLiteral("definitions"), QStringLiteral("const"),
    };
    return keywords;
}

const QString kType = QStringLiteral("type");
const QString kNull = QStringLiteral("null");
const QString kAnyOf = QStringLiteral("anyOf");
const QString kEnum = QStringLiteral("enum");
const QString kNullable = QStringLiteral("nullable");
const QString kProperties = QStringLiteral("properties");
const QString kRequired = QStringLiteral("required");

// How deep references may lead into one another: a recursive type is unrolled
// this far and then left an open object.
constexpr int kMaxReferenceDepth = 6;

// One schema of one declaration in the form one field takes.
class GeminiNormaliser {
public:
    GeminiNormaliser(const QJsonObject& root, GeminiForm form) : root_(root), form_(form) {}

    // The order matters. The reference goes first, as its target may bring any of the keywords
    // handled below; "allOf", "oneOf", "const" and type lists are rewritten next, while their keys
    // are still there; only then are keywords filtered and children normalised. Works on its own
    // copy of the schema.
    QJsonObject schema(QJsonObject in, int depth = 0) const {
        if (const QJsonValue reference = in.value(QStringLiteral("$ref")); reference.isString()) {
            in = resolved(reference.toString(), std::move(in), depth);
            // A "$ref" still here could not be followed, so an open object replaces the whole
            // schema, its other members included. With "#" as a property of its own root,
            // references met at depths 0 to 5 are unrolled and the one met at depth 6 ends here.
            if (in.contains(QStringLiteral("$ref"))) {
                return QJsonObject{{kType, QStringLiteral("object")}};
            }
            // What was merged in lies inside this reference, so references found below it count
            // one deeper.
            ++depth;
        }
        if (subset()) {
            in = withoutAllOf(std::move(in), depth);
            // Taken out in either case; an "anyOf" already there wins over it.
            if (const QJsonValue oneOf = in.take(QStringLiteral("oneOf"));
                oneOf.isArray() && !in.contains(kAnyOf)) {
                in.insert(kAnyOf, oneOf);
            }
        }
        // take() gives undefined when the key is absent, which tells a missing "const" from one
        // that is null.
        if (const QJsonValue constant = in.take(QStringLiteral("const"));
            !constant.isUndefined() && !in.contains(kEnum)) {
            in.insert(kEnum, QJsonArray{constant});
        }
        if (in.value(kType).isArray()) {
            in = withOneType(std::move(in));
        }
        QJsonObject out;
        for (auto it = in.begin(); it != in.end(); ++it) {
            const QString& key = it.key();
            if (droppedEverywhere().contains(key) || (subset() && !openAPIKeywords().contains(key))) {
                continue;
            }
            // No value means the keyword is left out altogether.
            if (const std::optional<QJsonValue> value = member(key, it.value(), depth)) {
                out.insert(key, *value);
            }
        }
        // Last, because it judges alternatives and properties by what their own normalising left
        // of them.
        if (subset()) {
            out = subsetShape(std::move(out));
        }
        return out;
    }

private:
    bool subset() const { return form_ == GeminiForm::openAPISubset; }

    // The target of a local reference with the referring schema's own members
    // over it; unchanged (the reference kept, to be cut) when it leads nowhere
    // this schema holds, or too deep.
    QJsonObject resolved(const QString& reference, QJsonObject in, int depth) const {
        if (depth >= kMaxReferenceDepth || !reference.startsWith(u'#')) {
            return in;
        }
        QJsonValue target = root_;
        // "#" alone leaves no steps and means the root itself; "#/$defs/Node" gives "$defs" and
        // "Node".
        const QStringList steps = reference.mid(1).split(u'/', Qt::SkipEmptyParts);
        for (QString step : steps) {
            // "~1" has to be replaced before "~0": "~01" stands for the text "~1", and the other
            // way round it would end up as "/".
            step.replace(QStringLiteral("~1"), QStringLiteral("/"))
                .replace(QStringLiteral("~0"), QStringLiteral("~"));
            // A step that is not there gives undefined, which reads as an empty object at the next
            // step, so a broken path stays undefined to the end.
            target = target.toObject().value(step);
        }
        if (!target.isObject()) {
            return in;
        }
        QJsonObject merged = target.toObject();
        in.remove(QStringLiteral("$ref"));
        // The referring schema's members win, so a description beside the "$ref" replaces the
        // target's.
        for (auto it = in.begin(); it != in.end(); ++it) {
            merged.insert(it.key(), it.value());
        }
        return merged;
    }

    // The normalised value of one keyword, or no value when it is to be left out. Depth is passed
    // on unchanged, since nesting alone does not count.
    std::optional<QJsonValue> member(const QString& key, const QJsonValue& value, int depth) const {
        if (key == kProperties && value.isObject()) {
            QJsonObject properties;
            const QJsonObject given = value.toObject();
            for (auto it = given.begin(); it != given.end(); ++it) {
                // Parameter names are not keywords: every one stays but a property
                // that no value may take.
                if (it.value().isObject()) {
                    properties.insert(it.key(), schema(it.value().toObject(), depth));
                } else if (it.value() == QJsonValue(true)) {
                    properties.insert(it.key(), QJsonObject());
                }
            }
            return properties;
        }
        if (key == QStringLiteral("items") || key == QStringLiteral("additionalProperties") ||
            key == QStringLiteral("not")) {
            if (value.isObject()) {
                return schema(value.toObject(), depth);
            }
            // The older tuple form, one schema for each position: the JSON Schema field keeps it
            // as a list, the subset loses "items".
            if (value.isArray() && key == QStringLiteral("items")) {
                return subset() ? std::optional<QJsonValue>() : schemas(value.toArray(), depth);
            }
            // Booleans such as "additionalProperties": false end here and stay as they are in the
            // JSON Schema form.
            return subset() ? std::optional<QJsonValue>() : std::optional(value);
        }
        if (key == kAnyOf || key == QStringLiteral("oneOf") || key == QStringLiteral("allOf") ||
            key == QStringLiteral("prefixItems")) {
            return value.isArray() ? std::optional<QJsonValue>(schemas(value.toArray(), depth))
                                   : std::nullopt;
        }
        if (key == kEnum) {
            return value.isArray() ? enumValues(value.toArray()) : std::nullopt;
        }
        return value;
    }

    // Normalises a list of schemas in order. The schema true takes any value and becomes {}; false
    // and anything that is no schema are left out.
    QJsonArray schemas(const QJsonArray& list, int depth) const {
        QJsonArray out;
        for (const QJsonValue& element : list) {
            if (element.isObject()) {
                out.append(schema(element.toObject(), depth));
            } else if (element == QJsonValue(true)) {
                out.append(QJsonObject());
            }
        }
        return out;
    }

    // Text for the subset, text and numbers for the JSON-Schema field; values
    // of other kinds go (a null one lets null through: the type says so).
    std::optional<QJsonValue> enumValues(const QJsonArray& values) const {
        QJsonArray out;
        for (const QJsonValue& value : values) {
            if (value.isString()) {
                out.append(value);
            } else if (value.isDouble()) {
                // Going through a variant writes the number as text: [1, "a", null] becomes ["1",
                // "a"] for the subset and [1, "a"] for the JSON Schema field.
                out.append(subset() ? QJsonValue(value.toVariant().toString()) : value);
            } else if (value.isBool() && subset()) {
                out.append(value.toBool() ? QStringLiteral("true") : QStringLiteral("false"));
            }
        }
        // With no value left the keyword goes, as an empty "enum" would allow nothing.
        return out.isEmpty() ? std::nullopt : std::optional<QJsonValue>(out);
    }

    // A list of types as one: "null" leaves (the subset says "nullable"), and
    // several others become alternatives of one type each.
    QJsonObject withOneType(QJsonObject in) const {
        QStringList types;
        bool nullable = false;
        for (const QJsonValue& type : in.take(kType).toArray()) {
            if (type.toString() == kNull) {
                nullable = true;
            } else if (type.isString()) {
                types.append(type.toString());
            }
        }
        // ["string", "null"] gives the type "string", and ["string", "integer"] an "anyOf" of the
        // two; the subset adds "nullable" when "null" was listed.
        if (types.size() == 1) {
            in.insert(kType, types.first());
        } else if (types.size() > 1 && !in.contains(kAnyOf)) {
            QJsonArray alternatives;
            for (const QString& type : types) {
                alternatives.append(QJsonObject{{kType, type}});
            }
            in.insert(kAnyOf, alternatives);
        } else if (!types.isEmpty()) {
            // Several types beside an "anyOf" of the schema's own: that one is kept, and the first
            // type stands for the list.
            in.insert(kType, types.first());
        } else if (!subset() && nullable) {
            in.insert(kType, kNull);
        }
        if (nullable && subset()) {
            in.insert(kNullable, true);
        }
        return in;
    }

    // The subset has no "allOf": its parts are merged into the schema, their
    // properties and required names together, the schema's own members first.
    QJsonObject withoutAllOf(QJsonObject in, int depth) const {
        // Taken out even when it is not a list, since the subset has no such keyword.
        const QJsonValue parts = in.take(QStringLiteral("allOf"));
        if (!parts.isArray()) {
            return in;
        }
        QJsonObject properties = in.value(kProperties).toObject();
        QJsonArray required = in.value(kRequired).toArray();
        for (const QJsonValue& part : parts.toArray()) {
            if (!part.isObject()) {
                continue;
            }
            // Each part is normalised in full first, so its references are resolved and an "allOf"
            // inside it is already merged.
            const QJsonObject merged = schema(part.toObject(), depth);
            for (auto it = merged.begin(); it != merged.end(); ++it) {
                if (it.key() == kProperties) {
                    const QJsonObject more = it.value().toObject();
                    for (auto p = more.begin(); p != more.end(); ++p) {
                        // The first to name a property keeps it. A schema with "a" and a part with
                        // "a" and "b" gives its own "a" and the part's "b".
                        if (!properties.contains(p.key())) {
                            properties.insert(p.key(), p.value());
                        }
                    }
                } else if (it.key() == kRequired) {
                    for (const QJsonValue& name : it.value().toArray()) {
                        if (!required.contains(name)) {
                            required.append(name);
                        }
                    }
                } else if (!in.contains(it.key())) {
                    // Inserting into the schema itself makes an earlier part win over a later one
                    // for other keywords such as "type".
                    in.insert(it.key(), it.value());
                }
            }
        }
        if (!properties.isEmpty()) {
            in.insert(kProperties, properties);
        }
        if (!required.isEmpty()) {
            in.insert(kRequired, required);
        }
        return in;
    }

    // What the subset needs of a schema besides its keywords: alternatives that
    // are only null make it nullable, a lone alternative is the schema itself,
    // an object says so, and "required" names only properties it has.
    QJsonObject subsetShape(QJsonObject out) const {
        if (out.value(kAnyOf).isArray()) {
            QJsonArray alternatives;
            for (const QJsonValue& alternative : out.value(kAnyOf).toArray()) {
                const QJsonObject schema = alternative.toObject();
                // {"type": "null"} has been through schema() already and arrives as {"nullable":
                // true}. An "anyOf" of a string and null therefore ends as one nullable string.
                if (schema.value(kType) == kNull ||
                    (schema.value(kNullable).toBool() && schema.size() == 1)) {
                    out.insert(kNullable, true);
                } else {
                    alternatives.append(schema);
                }
            }
            out.remove(kAnyOf);
            // The lone alternative only fills in what is missing, so a description beside the
            // "anyOf" is kept. When none is left, only "nullable" remains of the "anyOf".
            if (alternatives.size() == 1) {
                const QJsonObject only = alternatives.first().toObject();
                for (auto it = only.begin(); it != only.end(); ++it) {
                    if (!out.contains(it.key())) {
                        out.insert(it.key(), it.value());
                    }
                }
            } else if (!alternatives.isEmpty()) {
                out.insert(kAnyOf, alternatives);
            }
        }
        if (out.value(kType) == kNull) {
            out.remove(kType);
            out.insert(kNullable, true);
        }
        // Comes after the alternatives, because a lone one may have just brought the properties or
        // the type.
        if (out.contains(kProperties) && !out.contains(kType)) {
            out.insert(kType, QStringLiteral("object"));
        }
        if (out.value(kRequired).isArray()) {
            const QJsonObject properties = out.value(kProperties).toObject();
            QJsonArray required;
            for (const QJsonValue& name : out.value(kRequired).toArray()) {
                // A property may have been dropped on the way: with "b" given as false, "required"
                // of ["a", "b"] becomes ["a"].
                if (properties.contains(name.toString())) {
                    required.append(name);
                }
            }
            if (required.isEmpty()) {
                out.remove(kRequired);
            } else {
                out.insert(kRequired, required);
            }
        }
        return out;
    }

    // Held by reference, so the root must outlive the normaliser. It has to be the whole schema,
    // because "#/..." paths start there.
    const QJsonObject& root_;
    GeminiForm form_;
};

} // namespace

QJsonObject anthropicInputSchema(const QJsonObject& function) {
    const QJsonValue parameters = function.value(parametersKey);
    // "parameters" that are missing or not an object both get the open object schema.
    return parameters.isObject() ? parameters.toObject()
                                 : QJsonObject{{QStringLiteral("type"), QStringLiteral("object")}};
}

void addGeminiParameters(QJsonObject& declaration, const QJsonObject& function, GeminiForm form) {
    const QJsonValue parameters = function.value(parametersKey);
    if (!parameters.isObject()) {
        return;
    }
    // Each form writes to its own field, so one call sets just one of the two.
    switch (form) {
    case GeminiForm::jsonSchema:
        declaration.insert(kGeminiJsonSchemaField, geminiSchema(parameters.toObject(), form));
        return;
    case GeminiForm::openAPISubset:
        declaration.insert(parametersKey, geminiSchema(parameters.toObject(), form));
        return;
    }
}

QJsonObject geminiSchema(const QJsonObject& schema, GeminiForm form) {
    // The schema is passed twice: once as the root for references, once as the place where the
    // walk starts.
    return GeminiNormaliser(schema, form).schema(schema);
}

QJsonObject sanitizeGeminiSchema(const QJsonObject& schema) {
    return geminiSchema(schema, GeminiForm::openAPISubset);
}

} // namespace tolva::ToolSchema
