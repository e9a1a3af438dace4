#include "tools/exec/file_reading_executors.h"

#include "tools/exec/judged_places.h"
#include "tools/exec/text_file.h"
#include "tools/exec/tool_paths.h"

#include <QStringList>
#include <algorithm>
#include <limits>

namespace tolva {

namespace {

// The lines of a window with their own numbers, joined by line feeds.
QString numberedLines(const TextFile::LineWindow& window, qsizetype first) {
    QStringList numbered;
    numbered.reserve(window.lines.size());
    for (qsizetype i = 0; i < window.lines.size(); ++i) {
        numbered.append(TextFile::numberedLine(first + i + 1, window.lines.at(i)));
    }
    return numbered.join(u'\n');
}

// A line number from the model as an index of the window: at least 0.
qsizetype lineIndex(qint64 value) {
    return static_cast<qsizetype>(std::max<qint64>(value, 0));
}

} // namespace

QString ReadFileExecutor::run(const ToolArguments& arguments, const ToolContext& context) const {
    const std::optional<QString> path = arguments.text(u"path");
    if (!path) {
        return QStringLiteral("Error: missing path");
    }
    const QString resolved = ToolPaths::resolvePath(*path, context.workingDirectory);
    const auto failed = [&](const QString& description) {
        return QStringLiteral("Error reading file '%1': %2").arg(resolved, description);
    };
    const auto place = JudgedPlaces::find(context, resolved);
    if (!place) {
        return place.error();
    }

    if (const std::optional<qint64> start = arguments.wholeNumber(u"start_line")) {
        // A range reads any file, however large, and only as far as its last
        // line: only its own lines are kept. Then the total is not known, only
        // that the file goes on past the range.
        const std::optional<qint64> endLine = arguments.wholeNumber(u"end_line");
        const qsizetype first = lineIndex(std::max<qint64>(*start, 1) - 1);
        const auto window = TextFile::readLines(
            *place, first, endLine ? lineIndex(*endLine) : std::numeric_limits<qsizetype>::max(),
            std::nullopt, TextFile::Reach::window);
        if (!window) {
            return failed(window.error());
        }
        const qint64 endValue = endLine.value_or(window->total);
        const QString total = window->continues
                                  ? QStringLiteral("more than ") + QString::number(window->total - 1)
                                  : QString::number(window->total);
        // A range that ends before it starts shows no lines.
        return QStringLiteral("File: %1 (lines %2-%3 of %4)\n")
                   .arg(resolved, QString::number(*start), QString::number(endValue), total) +
               numberedLines(*window, first);
    }
    const auto window = TextFile::readLines(*place, 0, kLineCap, TextFile::kMaxReadBytes,
                                            TextFile::Reach::wholeFile, counted_.get());
    if (!window) {
        return failed(window.error());
    }
    const qsizetype total = window->total;
    if (total <= kLineCap) {
        return QStringLiteral("File: %1 (%2 lines)\n").arg(resolved, QString::number(total)) +
               numberedLines(*window, 0);
    }
    return QStringLiteral("File: %1 (%2 lines total, showing first %3)\n")
               .arg(resolved, QString::number(total), QString::number(kLineCap)) +
           numberedLines(*window, 0) +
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
        const auto place = JudgedPlaces::find(context, resolved);
        if (!place) {
            blocks.append(QStringLiteral("=== %1 === %2").arg(resolved, place.error()));
            continue;
        }
        const auto window = TextFile::readLines(*place, 0, kLineCap, TextFile::kMaxReadBytes);
        if (!window) {
            blocks.append(QStringLiteral("=== %1 === Error: %2").arg(resolved, window.error()));
            continue;
        }
        const qsizetype total = window->total;
        const QString header =
            total <= kLineCap
                ? QStringLiteral("=== %1 (%2 lines) ===\n").arg(resolved, QString::number(total))
                : QStringLiteral("=== %1 (%2 lines, showing first %3) ===\n")
                      .arg(resolved, QString::number(total), QString::number(kLineCap));
        blocks.append(header + numberedLines(*window, 0));
    }
    if (paths->size() > kFileCap) {
        blocks.append(
            QStringLiteral("[Truncated: only first %1 of %2 files shown]").arg(kFileCap).arg(paths->size()));
    }
    return blocks.join(QStringLiteral("\n\n"));
}

} // namespace tolva
