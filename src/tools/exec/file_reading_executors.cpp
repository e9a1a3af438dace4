#include "tools/exec/file_reading_executors.h"

#include "tools/exec/text_file.h"
#include "tools/exec/tool_paths.h"

#include <QStringList>

#include <algorithm>

namespace tolva {

namespace {

// Lines [first, end) with their own numbers, joined by line feeds.
QString numberedLines(const QStringList& lines, qsizetype first, qsizetype end) {
    QStringList numbered;
    numbered.reserve(std::max<qsizetype>(end - first, 0));
    for (qsizetype i = first; i < end; ++i) {
        numbered.append(TextFile::numberedLine(i + 1, lines.at(i)));
    }
    return numbered.join(u'\n');
}

} // namespace

QString ReadFileExecutor::run(const ToolArguments& arguments, const ToolContext& context) const {
    const std::optional<QString> path = arguments.text(u"path");
    if (!path) {
        return QStringLiteral("Error: missing path");
    }
    const QString resolved = ToolPaths::resolvePath(*path, context.workingDirectory);
    const auto text = TextFile::read(resolved);
    if (!text) {
        return QStringLiteral("Error reading file '%1': %2").arg(resolved, text.error());
    }
    const QStringList lines = text->split(u'\n');
    const qsizetype total = lines.size();

    if (const std::optional<qint64> start = arguments.wholeNumber(u"start_line")) {
        const qint64 endValue = arguments.wholeNumber(u"end_line").value_or(total);
        const qsizetype first = static_cast<qsizetype>(std::clamp<qint64>(*start - 1, 0, total));
        const qsizetype end = static_cast<qsizetype>(std::clamp<qint64>(endValue, 0, total));
        // A range that ends before it starts shows no lines.
        return QStringLiteral("File: %1 (lines %2-%3 of %4)\n")
                   .arg(resolved, QString::number(*start), QString::number(endValue), QString::number(total)) +
               numberedLines(lines, first, std::max(first, end));
    }
    if (total <= kLineCap) {
        return QStringLiteral("File: %1 (%2 lines)\n").arg(resolved, QString::number(total)) + numberedLines(lines, 0, total);
    }
    return QStringLiteral("File: %1 (%2 lines total, showing first %3)\n")
               .arg(resolved, QString::number(total), QString::number(kLineCap)) +
           numberedLines(lines, 0, kLineCap) +
           QStringLiteral("\n\n[... %1 more lines. Use start_line/end_line to read specific sections.]")
               .arg(total - kLineCap);
}

QString BatchReadFilesExecutor::run(const ToolArguments& arguments, const ToolContext& context) const {
    const std::optional<QStringList> paths = arguments.textList(u"paths");
    if (!paths) {
        return QStringLiteral("Error: missing paths array");
    }
    QStringList blocks;
    for (const QString& path : paths->first(std::min(paths->size(), kFileCap))) {
        const QString resolved = ToolPaths::resolvePath(path, context.workingDirectory);
        const auto text = TextFile::read(resolved);
        if (!text) {
            blocks.append(QStringLiteral("=== %1 === Error: %2").arg(resolved, text.error()));
            continue;
        }
        const QStringList lines = text->split(u'\n');
        const qsizetype total = lines.size();
        const QString header = total <= kLineCap
                                   ? QStringLiteral("=== %1 (%2 lines) ===\n").arg(resolved, QString::number(total))
                                   : QStringLiteral("=== %1 (%2 lines, showing first %3) ===\n")
                                         .arg(resolved, QString::number(total), QString::number(kLineCap));
        blocks.append(header + numberedLines(lines, 0, std::min(total, kLineCap)));
    }
    if (paths->size() > kFileCap) {
        blocks.append(
            QStringLiteral("[Truncated: only first %1 of %2 files shown]").arg(kFileCap).arg(paths->size()));
    }
    return blocks.join(QStringLiteral("\n\n"));
}

} // namespace tolva
