/*
 * Turns one finished tool call into facts about it: how it ended, a short summary, the files it
 * touched, the code change it made and whether a failed build deserves a look at the history. The
 * outcome is settled first because later fields depend on it; then the argument text is parsed
 * once and the helpers pick members from it. Arguments that are no JSON object leave metadata,
 * files and code change empty, while the other facts are still set. A log entry is built later
 * from the stored facts alone.
 */
#include "engine/run/tool_result_facts.h"

#include "core/graphemes.h"
#include "core/tool_call_status.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <algorithm>

namespace tolva {

namespace {

// The file-writing tools, each with the argument that holds the text it writes.
const QHash<QString, QString>& writtenTextArgument() {
    static const QHash<QString, QString> arguments{
        {QStringLiteral("edit_file"), QStringLiteral("new_content")},
        {QStringLiteral("write_file"), QStringLiteral("content")},
        {QStringLiteral("create_file"), QStringLiteral("content")},
        {QStringLiteral("append_file"), QStringLiteral("content")},
    };
    return arguments;
}

// The tools that read or write the one file their "path" names.
const QSet<QString>& singleFileTools() {
    static const QSet<QString> names{QStringLiteral("read_file"), QStringLiteral("edit_file"),
                                     QStringLiteral("write_file"), QStringLiteral("create_file"),
                                     QStringLiteral("append_file")};
    return names;
}

// A "path" that is missing or no string gives an empty list. In a batch, entries that are no
// strings are skipped and the rest kept, so ["a", 3, "b"] gives a and b.
QStringList filesOf(const QString& toolName, const QJsonObject& arguments) {
    if (singleFileTools().contains(toolName)) {
        const QJsonValue path = arguments.value(QStringLiteral("path"));
        return path.isString() ? QStringList{path.toString()} : QStringList{};
    }
    QStringList files;
    if (toolName == u"batch_read_files") {
        for (const QJsonValue& path : arguments.value(QStringLiteral("paths")).toArray()) {
            if (path.isString()) {
                files.append(path.toString());
            }
        }
    }
    return files;
}

const QSet<QString>& buildAndTestTools() {
    static const QSet<QString> names{QStringLiteral("run_build"), QStringLiteral("run_tests")};
    return names;
}

// Malformed JSON parses to a null document, which is no object, so it ends as none just as a
// top-level array does.
std::optional<QJsonObject> argumentObject(const QString& arguments) {
    const QJsonDocument document = QJsonDocument::fromJson(arguments.toUtf8());
    return document.isObject() ? std::optional(document.object()) : std::nullopt;
}

std::optional<QString> textMember(const QJsonObject& arguments, const QString& key) {
    const QJsonValue value = arguments.value(key);
    return value.isString() ? std::optional(value.toString()) : std::nullopt;
}

ActivityEntry::Metadata metadataOf(const QJsonObject& arguments) {
    ActivityEntry::Metadata metadata;
    metadata.filePath = textMember(arguments, QStringLiteral("path"));
    if (!metadata.filePath) {
        const QJsonArray paths = arguments.value(QStringLiteral("paths")).toArray();
        const bool allTexts =
            std::all_of(paths.begin(), paths.end(), [](const QJsonValue& v) { return v.isString(); });
        // Stricter than filesOf: one entry that is no text, as in ["a", 3], leaves the file path
        // unset. The empty check is needed because all_of holds for an empty array, which has no
        // first element.
        if (!paths.isEmpty() && allTexts) {
            metadata.filePath = paths.first().toString();
        }
    }
    metadata.command = textMember(arguments, QStringLiteral("command"));
    return metadata;
}

} // namespace

ToolResultFacts ToolResultFacts::read(const ToolCall& call, const QString& result, bool executed,
                                      std::optional<ToolOutcome> outcome) {
    ToolResultFacts facts;
    facts.outcome = outcome.value_or(outcomeOfText(result));
    facts.failed = !isSuccess(facts.outcome);
    // Cut first and trimmed after, so leading white space uses up part of the limit and the
    // summary can end up shorter than it.
    facts.summary = Graphemes::prefix(result, kSummaryCharacters).trimmed();
    const std::optional<QJsonObject> arguments = argumentObject(call.arguments);
    if (arguments) {
        facts.metadata = metadataOf(*arguments);
        if (executed && !facts.failed) {
            facts.filesReadOrWritten = filesOf(call.name, *arguments);
        }
        const std::optional<QString> path = textMember(*arguments, QStringLiteral("path"));
        const auto written = writtenTextArgument().constFind(call.name);
        if (path && executed && !facts.failed && written != writtenTextArgument().cend()) {
            // The iterator is dereferenced only here, after the check against cend(). A write
            // whose text argument is missing or no string is still recorded, just without text.
            const std::optional<QString> text = textMember(*arguments, *written);
            facts.codeChange = CodeChange{
                QUuid::createUuid(),
                *path,
                call.name == u"create_file" ? CodeChange::Operation::created : CodeChange::Operation::edited,
                text ? std::optional(Graphemes::prefix(*text, kCodeChangeCharacters)) : std::nullopt,
            };
        }
    }
    // Needs neither parsed arguments nor `executed`; a failed outcome and the tool's name decide
    // alone.
    facts.wantsRegressionAnalysis = facts.failed && buildAndTestTools().contains(call.name);
    return facts;
}

ActivityEntry ToolResultFacts::activityEntry(const QString& toolName,
                                             const std::optional<QUuid>& conversationId, Date now) const {
    return ActivityEntry{QUuid::createUuid(), now,      toolName, summary, !failed,
                         conversationId,      metadata, outcome};
}

} // namespace tolva
