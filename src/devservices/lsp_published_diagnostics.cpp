/*
 * Turns a publishDiagnostics notification into a file path, a list of diagnostics and an optional
 * version. There are two routes to the same result: scanPublishedDiagnostics walks the raw bytes
 * with a JsonReader, and publishedDiagnosticsFrom works on parsed JSON. Both end in diagnosticOf,
 * which holds the rules for positions, severity and defaults, so a rule changed there changes for
 * both. Rules about which shapes are refused stand in each route separately and have to be kept
 * alike.
 */
#include "devservices/lsp_published_diagnostics.h"

#include "core/json_reader.h"
#include "core/random_uuid.h"

#include <QJsonArray>
#include <QRandomGenerator>
#include <QUrl>
#include <algorithm>
#include <climits>
#include <cmath>

namespace tolva {

namespace {

const QString kPublishDiagnostics = QStringLiteral("textDocument/publishDiagnostics");
// What a server names when it gives no source.
const QString kDefaultSource = QStringLiteral("sourcekit");

std::optional<int> integerOf(std::optional<double> number) {
    // 3.0 gives 3 and 3.5 gives none. The range test comes before the cast because converting a
    // double that does not fit an int is undefined.
    if (!number || *number != std::floor(*number) || *number < double(INT_MIN) || *number > double(INT_MAX)) {
        return std::nullopt;
    }
    return static_cast<int>(*number);
}

// The next value when it is a number; none, with the value skipped, otherwise.
std::optional<double> numberOrSkip(JsonReader& reader) {
    const std::optional<JsonReader::Number> number = reader.numberOrSkip();
    return number ? std::optional(number->value) : std::nullopt;
}

// Opens the object or array that comes next; false, with it skipped, when a
// value of another kind comes.
bool opens(JsonReader& reader, JsonReader::Kind kind) {
    if (reader.next() != kind) {
        reader.skip();
        return false;
    }
    return kind == JsonReader::Kind::object ? reader.enterObject() : reader.enterArray();
}

std::optional<double> numberOf(const QJsonValue& value) {
    return value.isDouble() ? std::optional(value.toDouble()) : std::nullopt;
}

// A server may publish thousands of diagnostics at a time, many times over: their
// ids come from `ids`, a batch of random bits at a time.
std::optional<LSPDiagnostic> diagnosticOf(std::optional<int> line, std::optional<int> character,
                                          const std::optional<QString>& message, std::optional<int> severity,
                                          const std::optional<QString>& source, const QString& file,
                                          RandomUuids& ids) {
    // INT_MAX is refused because 1 is added to both numbers below, which would overflow.
    if (!message || !line || !character || *line == INT_MAX || *character == INT_MAX) {
        return std::nullopt;
    }
    return LSPDiagnostic{
        .id = ids.next(),
        .file = file,
        .line = *line + 1,
        .column = *character + 1,
        .severity = LSPDiagnostic::severityFromRaw(severity.value_or(0))
                        .value_or(LSPDiagnostic::DiagnosticSeverity::error),
        .message = *message,
        .source = source.value_or(kDefaultSource),
    };
}

// The members of one diagnostic object, the last of each name counting.
struct DiagnosticFields {
    // These two flags tell a range or start of the wrong kind from one that merely lacks members.
    // Either way no diagnostic comes out.
    bool rangeIsObject = false;
    bool startIsObject = false;
    std::optional<int> line;
    std::optional<int> character;
    std::optional<QString> message;
    std::optional<int> severity;
    std::optional<QString> source;
};

void readStart(JsonReader& cursor, DiagnosticFields& fields) {
    // Cleared first, so that a second "start" does not mix with numbers left from the first one.
    fields.line.reset();
    fields.character.reset();
    fields.startIsObject = opens(cursor, JsonReader::Kind::object);
    if (!fields.startIsObject) {
        return;
    }
    QByteArrayView key;
    while (cursor.nextMember(key)) {
        if (key == "line") {
            fields.line = integerOf(numberOrSkip(cursor));
        } else if (key == "character") {
            fields.character = integerOf(numberOrSkip(cursor));
        } else {
            cursor.skip();
        }
    }
}

void readRange(JsonReader& cursor, DiagnosticFields& fields) {
    // A repeated "range" replaces the earlier one as a whole. Without these resets, a later range
    // with no start would keep the old position.
    fields.startIsObject = false;
    fields.line.reset();
    fields.character.reset();
    fields.rangeIsObject = opens(cursor, JsonReader::Kind::object);
    if (!fields.rangeIsObject) {
        return;
    }
    QByteArrayView key;
    while (cursor.nextMember(key)) {
        if (key == "start") {
            readStart(cursor, fields);
        } else {
            cursor.skip();
        }
    }
}

// One element of the list; false when it is not an object.
bool readDiagnostic(JsonReader& cursor, const QString& file, QList<LSPDiagnostic>& into, RandomUuids& ids) {
    // False makes the whole list unusable. An object that only lacks a position or message still
    // returns true and is left out of the list.
    if (!opens(cursor, JsonReader::Kind::object)) {
        return false;
    }
    DiagnosticFields fields;
    QByteArrayView key;
    while (cursor.nextMember(key)) {
        if (key == "range") {
            readRange(cursor, fields);
        } else if (key == "message") {
            fields.message = cursor.stringOrSkip();
        } else if (key == "severity") {
            fields.severity = integerOf(numberOrSkip(cursor));
        } else if (key == "source") {
            fields.source = cursor.stringOrSkip();
        } else {
            cursor.skip();
        }
    }
    if (fields.rangeIsObject && fields.startIsObject) {
        if (auto diagnostic = diagnosticOf(fields.line, fields.character, fields.message, fields.severity,
                                           fields.source, file, ids)) {
            into.append(std::move(*diagnostic));
        }
    }
    return true;
}

// The list's elements as they stand; the file is set once the address is known.
struct ScannedList {
    bool usable = false;
    QList<LSPDiagnostic> diagnostics;
};

ScannedList readList(JsonReader& cursor) {
    ScannedList list;
    if (!opens(cursor, JsonReader::Kind::array)) {
        return list;
    }
    list.usable = true;
    RandomUuids ids(*QRandomGenerator::global());
    while (cursor.nextElement()) {
        // The read stands on the left of && so that it runs for every element. The other way
        // round, the first bad element would stop the cursor from being moved past the later ones.
        list.usable = readDiagnostic(cursor, QString(), list.diagnostics, ids) && list.usable;
    }
    return list;
}

// Members may come in any order, so nothing is decided until the object has been read to its end.
// The reader's failure is tested before missing members, because after a failure an absent member
// proves nothing.
PublishedDiagnosticsScan readParams(JsonReader& cursor, PublishedDiagnostics& published) {
    if (!opens(cursor, JsonReader::Kind::object)) {
        return PublishedDiagnosticsScan::unusable;
    }
    std::optional<QString> uri;
    std::optional<int> version;
    ScannedList list;
    bool listSeen = false;
    QByteArrayView key;
    while (cursor.nextMember(key)) {
        if (key == "uri") {
            uri = cursor.stringOrSkip();
        } else if (key == "version") {
            version = integerOf(numberOrSkip(cursor));
        } else if (key == "diagnostics") {
            // A second "diagnostics" member replaces the first list, its usable flag included.
            list = readList(cursor);
            listSeen = true;
        } else {
            cursor.skip();
        }
    }
    if (cursor.failed()) {
        // Not read here: the whole parse decides.
        return PublishedDiagnosticsScan::otherMessage;
    }
    if (!uri || !listSeen || !list.usable) {
        return PublishedDiagnosticsScan::unusable;
    }
    published.file = filePathOfUri(*uri);
    // The address may come after the list, so the elements were read with an empty file name and
    // get the real one here.
    for (LSPDiagnostic& diagnostic : list.diagnostics) {
        diagnostic.file = published.file;
    }
    published.diagnostics = std::move(list.diagnostics);
    published.version = version;
    return PublishedDiagnosticsScan::published;
}

} // namespace

QString filePathOfUri(const QString& uri) {
    const QUrl url(uri);
    if (url.isLocalFile()) {
        return url.toLocalFile();
    }
    return QUrl::fromPercentEncoding(uri.toUtf8());
}

namespace {

std::optional<LSPDiagnostic> diagnosticFrom(const QJsonValue& value, const QString& file, RandomUuids& ids) {
    const QJsonObject object = value.toObject();
    const QJsonValue range = object.value(QStringLiteral("range"));
    const QJsonValue start = range.toObject().value(QStringLiteral("start"));
    // toObject gives an empty object for a value of another kind, so the lookups above can run
    // before these checks.
    if (!value.isObject() || !range.isObject() || !start.isObject()) {
        return std::nullopt;
    }
    const QJsonValue message = object.value(QStringLiteral("message"));
    const QJsonValue source = object.value(QStringLiteral("source"));
    return diagnosticOf(integerOf(numberOf(start.toObject().value(QStringLiteral("line")))),
                        integerOf(numberOf(start.toObject().value(QStringLiteral("character")))),
                        message.isString() ? std::optional(message.toString()) : std::nullopt,
                        integerOf(numberOf(object.value(QStringLiteral("severity")))),
                        source.isString() ? std::optional(source.toString()) : std::nullopt, file, ids);
}

} // namespace

std::optional<LSPDiagnostic> diagnosticFrom(const QJsonValue& value, const QString& file) {
    RandomUuids ids(*QRandomGenerator::global());
    return diagnosticFrom(value, file, ids);
}

std::optional<PublishedDiagnostics> publishedDiagnosticsFrom(const QJsonObject& params) {
    const QJsonValue uri = params.value(QStringLiteral("uri"));
    const QJsonValue list = params.value(QStringLiteral("diagnostics"));
    if (!uri.isString() || !list.isArray()) {
        return std::nullopt;
    }
    const QJsonArray elements = list.toArray();
    // One element that is not an object refuses the whole notification, as readDiagnostic's false
    // does in the other route. Objects without a usable position are dropped one by one below.
    if (!std::ranges::all_of(elements, [](const QJsonValue& element) { return element.isObject(); })) {
        return std::nullopt;
    }
    PublishedDiagnostics published{.file = filePathOfUri(uri.toString()),
                                   .diagnostics = {},
                                   .version = integerOf(numberOf(params.value(QStringLiteral("version"))))};
    // One source of ids serves the whole list. The public diagnosticFrom sets up a new one for
    // each call, which would be wasteful in this loop.
    RandomUuids ids(*QRandomGenerator::global());
    for (const QJsonValue& element : elements) {
        if (auto diagnostic = diagnosticFrom(element, published.file, ids)) {
            published.diagnostics.append(std::move(*diagnostic));
        }
    }
    return published;
}

// The caller's published is written only on the last step, so any other result leaves it as it
// was.
PublishedDiagnosticsScan scanPublishedDiagnostics(QByteArrayView body, PublishedDiagnostics& published) {
    JsonReader cursor(body);
    if (cursor.next() != JsonReader::Kind::object || !cursor.enterObject()) {
        return PublishedDiagnosticsScan::otherMessage;
    }
    bool isPublish = false;
    bool hasId = false;
    // Servers name the method first; parameters that come before it are kept
    // as text and read once the method is known.
    std::optional<QByteArrayView> paramsText;
    std::optional<PublishedDiagnosticsScan> paramsRead;
    PublishedDiagnostics read;
    QByteArrayView key;
    while (cursor.nextMember(key)) {
        if (key == "method") {
            const std::optional<QString> method = cursor.stringOrSkip();
            isPublish = method == kPublishDiagnostics;
        } else if (key == "id") {
            // A null id counts as no id, the same rule LSPService::handleMessage applies to a
            // parsed message.
            hasId = !cursor.null() && cursor.skip();
        } else if (key == "params") {
            // Reading in place needs the method to be known already. Otherwise only the text is
            // kept, and an id that turns up after the parameters still rejects the message at the
            // end.
            if (isPublish && !hasId) {
                read = {};
                paramsRead = readParams(cursor, read);
                // Of repeated "params" the last counts, so whichever form is stored clears the
                // other.
                paramsText.reset();
            } else {
                paramsText = cursor.valueText();
                paramsRead.reset();
            }
        } else {
            cursor.skip();
        }
    }
    // Bytes after the closing brace, another method or an id all leave the message to the full
    // parse. A broken object must not be half accepted here.
    if (!cursor.atEnd() || !isPublish || hasId) {
        return PublishedDiagnosticsScan::otherMessage;
    }
    if (paramsText) {
        read = {};
        JsonReader params(*paramsText);
        paramsRead = readParams(params, read);
    }
    if (paramsRead != PublishedDiagnosticsScan::published) {
        // A notification without any parameters has no result at all and counts as unusable.
        return paramsRead.value_or(PublishedDiagnosticsScan::unusable);
    }
    published = std::move(read);
    return PublishedDiagnosticsScan::published;
}

} // namespace tolva
