/*
 * Turns a tool call's arguments into a whole-file write and answers with one line of text, either
 * a result or an error. Each run resolves the path against the working directory, asks
 * JudgedPlaces for the place, and gives that place to TextFile for the reading and writing. An
 * edit or append first reads the full text, builds the new text in memory and then writes it back
 * whole, so a failed read or a text without a match ends the call before any write. Nothing is
 * kept between calls.
 */
#include "tools/exec/file_writing_executors.h"

#include "core/confined_file.h"
#include "core/graphemes.h"
#include "tools/exec/judged_places.h"
#include "tools/exec/text_file.h"
#include "tools/exec/tool_paths.h"

#include <QFileInfo>
#include <QStringList>

namespace tolva {

namespace {

// `path` is already resolved here, so the runs use it as it stands, both for the file and in their
// answers.
struct PathAndContent {
    QString path;
    QString content;
};

// Gives nothing only when an argument is absent. An empty content counts as given, so a call can
// create an empty file or empty an existing one.
std::optional<PathAndContent> pathAndContent(const ToolArguments& arguments, const ToolContext& context) {
    const std::optional<QString> path = arguments.text(u"path");
    const std::optional<QString> content = arguments.text(u"content");
    if (!path || !content) {
        return std::nullopt;
    }
    return PathAndContent{ToolPaths::resolvePath(*path, context.workingDirectory), *content};
}

// The second number comes from Graphemes::count, not from QString::size(), so it need not equal
// the number of UTF-16 units.
QString sizeNote(const QString& content) {
    return QStringLiteral("(%1 lines, %2 chars)")
        .arg(QString::number(TextFile::lineCount(content)), QString::number(Graphemes::count(content)));
}

// A tab is a control character in Unicode, outside the space separators, so it needs its own test.
// Line feeds and carriage returns are neither and stay in place.
bool isSpaceOrTab(QChar c) {
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

// The second loop stops at `begin`, so a text of nothing but blanks ends as an empty string, not
// as a negative length.
QString trimSpacesAndTabs(QStringView text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isSpaceOrTab(text.at(begin))) {
        ++begin;
    }
    while (end > begin && isSpaceOrTab(text.at(end - 1))) {
        --end;
    }
    return text.sliced(begin, end - begin).toString();
}

// The 1-based numbers of the first lines of `text` that contain the first line of
// `wanted`, trimmed.
QStringList nearMisses(const QString& text, const QString& wanted, qsizetype limit) {
    // With `wanted` as "    return x;\n}" the probe is "return x;", which also finds a line
    // indented by a tab. Without a line feed the whole of `wanted` is the probe.
    const qsizetype lineFeed = wanted.indexOf(u'\n');
    const QString probe =
        trimSpacesAndTabs(QStringView(wanted).first(lineFeed < 0 ? wanted.size() : lineFeed));
    QStringList found;
    // Every line contains the empty string, so an empty probe would name the first lines of the
    // file as matches.
    if (probe.isEmpty()) {
        return found;
    }
    const QStringList lines = text.split(u'\n');
    for (qsizetype i = 0; i < lines.size() && found.size() < limit; ++i) {
        if (lines.at(i).contains(probe)) {
            found.append(QStringLiteral("line %1").arg(i + 1));
        }
    }
    return found;
}

} // namespace

QString CreateFileExecutor::run(const ToolArguments& arguments, const ToolContext& context) const {
    const auto target = pathAndContent(arguments, context);
    if (!target) {
        return QStringLiteral("Error: missing path or content");
    }
    // Tested before the place is looked up, so an existing item gets the answer that names the
    // other tools and nothing is written.
    if (ConfinedFile::itemExists(target->path)) {
        return QStringLiteral(
                   "Error: file already exists at '%1'. Use write_file to overwrite or edit_file to modify.")
            .arg(target->path);
    }
    const auto place = JudgedPlaces::find(context, target->path);
    if (!place) {
        return place.error();
    }
    if (const auto written = TextFile::write(*place, target->content); !written) {
        return QStringLiteral("Error creating file: ") + written.error();
    }
    // Both values go in through one arg() call, so a path that itself holds "%2" is not taken for
    // a marker.
    return QStringLiteral("Created %1 %2").arg(target->path, sizeNote(target->content));
}

QString WriteFileExecutor::run(const ToolArguments& arguments, const ToolContext& context) const {
    const auto target = pathAndContent(arguments, context);
    if (!target) {
        return QStringLiteral("Error: missing path or content");
    }
    const auto place = JudgedPlaces::find(context, target->path);
    if (!place) {
        return place.error();
    }
    if (const auto written = TextFile::write(*place, target->content); !written) {
        return QStringLiteral("Error writing file: ") + written.error();
    }
    return QStringLiteral("Written %1 %2").arg(target->path, sizeNote(target->content));
}

QString EditFileExecutor::run(const ToolArguments& arguments, const ToolContext& context) const {
    const std::optional<QString> path = arguments.text(u"path");
    const std::optional<QString> oldContent = arguments.text(u"old_content");
    const std::optional<QString> newContent = arguments.text(u"new_content");
    if (!path || !oldContent || !newContent) {
        return QStringLiteral("Error: missing path, old_content, or new_content");
    }
    const QString resolved = ToolPaths::resolvePath(*path, context.workingDirectory);
    const auto place = JudgedPlaces::find(context, resolved);
    if (!place) {
        return place.error();
    }
    const auto text = TextFile::read(*place);
    if (!text) {
        return QStringLiteral("Error editing file: ") + text.error();
    }
    // Counted on the text before the change, since the count decides whether anything is written
    // and is later reported as the number of replacements.
    const qsizetype count = TextFile::occurrences(*text, *oldContent);
    if (count == 0) {
        const QStringList near = nearMisses(*text, *oldContent, kNearMissesNamed);
        if (!near.isEmpty()) {
            return QStringLiteral(
                       "Error: exact old_content not found, but similar content exists at %1. Check "
                       "whitespace/indentation and try again with the exact content.")
                .arg(near.join(QStringLiteral(", ")));
        }
        return QStringLiteral(
                   "Error: old_content not found in %1. Use read_file to verify the current content first.")
            .arg(resolved);
    }
    // QString::replace changes the string it is called on, so it works on a copy. It does not
    // search the inserted text again: "a" to "aa" ends after one pass.
    const QString edited = QString(*text).replace(*oldContent, *newContent);
    if (const auto written = TextFile::write(*place, edited); !written) {
        return QStringLiteral("Error editing file: ") + written.error();
    }
    return QStringLiteral("Edited %1 (%2 %3, %4 lines total)")
        .arg(resolved, QString::number(count),
             count == 1 ? QStringLiteral("replacement") : QStringLiteral("replacements"),
             QString::number(TextFile::lineCount(edited)));
}

QString AppendFileExecutor::run(const ToolArguments& arguments, const ToolContext& context) const {
    const auto target = pathAndContent(arguments, context);
    if (!target) {
        return QStringLiteral("Error: missing path or content");
    }
    const auto place = JudgedPlaces::find(context, target->path);
    if (!place) {
        return place.error();
    }
    QString existing;
    // A missing file is no error here: `existing` stays empty and the write below holds just the
    // new content.
    if (ConfinedFile::itemExists(target->path)) {
        auto text = TextFile::read(*place);
        if (!text) {
            return QStringLiteral("Error appending: ") + text.error();
        }
        existing = std::move(*text);
    }
    // The texts are joined as they are, with no line feed between them: "a" and "b" become "ab".
    if (const auto written = TextFile::write(*place, existing + target->content); !written) {
        return QStringLiteral("Error appending: ") + written.error();
    }
    return QStringLiteral("Appended %1 characters to %2")
        .arg(QString::number(Graphemes::count(target->content)), target->path);
}

} // namespace tolva
