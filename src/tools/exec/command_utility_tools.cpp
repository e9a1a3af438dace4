#include "tools/exec/command_utility_tools.h"

#include "tools/exec/handed_place.h"
#include "tools/exec/judged_places.h"
#include "tools/exec/program_chain.h"
#include "tools/exec/program_script.h"
#include "tools/exec/text_file.h"
#include "tools/exec/tool_arguments.h"
#include "tools/exec/tool_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <optional>
#include <unistd.h>
#include <vector>

namespace tolva {

namespace {

// The longest document handed to the loader as a value of its own: one argument
// of a program start holds at most 128 KiB.
constexpr qsizetype kInlineDocumentLimit = 120 * 1024;
// A file's document goes to the loader in values that long at most, this many
// of them, well within what one program start may be given in all.
constexpr qsizetype kMostDocumentPieces = 12;

// `text` in pieces of at most kInlineDocumentLimit bytes of UTF-8, each cut
// between characters.
QStringList documentPieces(const QString& text) {
    QStringList pieces;
    QString piece;
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool pair = text.at(i).isHighSurrogate() && i + 1 < text.size();
        const QString character = text.mid(i, pair ? 2 : 1);
        const qsizetype size = character.toUtf8().size();
        if (bytes + size > kInlineDocumentLimit) {
            pieces.append(std::exchange(piece, QString()));
            bytes = 0;
        }
        piece += character;
        bytes += size;
        i += pair ? 1 : 0;
    }
    if (!piece.isEmpty() || pieces.isEmpty()) {
        pieces.append(piece);
    }
    return pieces;
}

} // namespace

QCoro::Task<QString> YamlParseExecutor::execute(QJsonObject arguments, ToolContext context) {
    const ToolArguments read(std::move(arguments));
    // The document goes to the loader as values, never as a file: the confined
    // loader sees no folder of the application's, and a file is read where it
    // was judged.
    QStringList pieces;
    if (const std::optional<QString> path = read.text(u"path")) {
        const QString file = ToolPaths::resolvePath(*path, context.workingDirectory);
        const std::expected<OpenedPlace, QString> place = JudgedPlaces::find(context, file);
        if (!place) {
            co_return place.error();
        }
        if (!QFileInfo::exists(file) && !QFileInfo(file).isSymLink()) {
            co_return QStringLiteral("Error: provide yaml or path");
        }
        const std::expected<QString, QString> text = TextFile::read(*place);
        if (!text) {
            co_return QStringLiteral("Error: cannot read %1: %2").arg(file, text.error());
        }
        pieces = documentPieces(*text);
        if (pieces.size() > kMostDocumentPieces) {
            co_return QStringLiteral("Error: %1 is longer than %2 KiB, more than the loader is given")
                .arg(file)
                .arg(kMostDocumentPieces * kInlineDocumentLimit / 1024);
        }
    } else if (const std::optional<QString> yaml = read.text(u"yaml")) {
        if (yaml->toUtf8().size() > kInlineDocumentLimit) {
            co_return QStringLiteral(
                "Error: the yaml is longer than %1 KiB; write it to a file of the project "
                "and give its path")
                .arg(kInlineDocumentLimit / 1024);
        }
        pieces = {*yaml};
    } else {
        co_return QStringLiteral("Error: provide yaml or path");
    }
    // Both loaders build plain data only, so a document cannot make them run code,
    // and python is isolated, so no yaml.py but its own is imported.
    QStringList values;
    for (qsizetype i = 1; i <= pieces.size(); ++i) {
        values.append(QStringLiteral("\"$%1\"").arg(i));
    }
    const QString given = values.join(u' ');
    QList<ProgramChain::Step> steps{
        {QStringLiteral("python3"),
         QStringLiteral(
             R"({program} -I -c 'import yaml,sys; print(yaml.dump(yaml.safe_load("".join(sys.argv[1:]))))' %1 2>/dev/null)")
             .arg(given)},
        {QStringLiteral("ruby"),
         QStringLiteral(
             R"({program} -r yaml -e 'puts YAML.safe_load(ARGV.join, aliases: true).to_yaml' -- %1 2>/dev/null)")
             .arg(given)},
    };
    QCoro::Task<QString> running =
        ProgramChain::runHelper(*runner_, std::move(steps), pieces, kTimeoutSeconds, context.cancellation);
    co_return co_await running;
}

QCoro::Task<QString> DiffFilesExecutor::execute(QJsonObject arguments, ToolContext context) {
    const ToolArguments read(std::move(arguments));
    const std::optional<QString> first = read.text(u"path_a");
    const std::optional<QString> second = read.text(u"path_b");
    if (!first || !second) {
        co_return QStringLiteral("Error: missing path_a or path_b");
    }
    // diff compares the files that were judged, handed to it by their descriptors.
    std::vector<HandedPlace> handed;
    QList<std::pair<QString, QString>> names;
    for (const QString& given : {*first, *second}) {
        const QString file = ToolPaths::resolvePath(given, context.workingDirectory);
        std::expected<HandedPlace, QString> opened = HandedPlace::find(context, file);
        if (!opened || ::access(QFile::encodeName(opened->name()).constData(), R_OK) != 0) {
            co_return QStringLiteral("Error: file not found: ") + file;
        }
        names.append({opened->name(), file});
        handed.push_back(*std::move(opened));
    }
    const std::expected<QStringList, QString> diff = ProgramScript::locate({QStringLiteral("diff")});
    if (!diff) {
        co_return diff.error();
    }
    // diff ends with 1 when the files differ: that is its answer, not a failure.
    const ProcessRunner runner = runner_->handing({handed[0].descriptor(), handed[1].descriptor()});
    QCoro::Task<QString> running = ProgramScript::run(
        runner, QStringLiteral(R"("$1" -- "$2" "$3" 2>/dev/null || true)"), *diff,
        {names[0].first, names[1].first}, std::nullopt, kTimeoutSeconds, context.cancellation);
    co_return restoredNames(co_await running, names);
}

QCoro::Task<QString> CalculateExecutor::execute(QJsonObject arguments, ToolContext context) {
    const ToolArguments read(std::move(arguments));
    const std::optional<QString> expression = read.text(u"expression");
    if (!expression) {
        co_return QStringLiteral("Error: missing expression");
    }
    QList<ProgramChain::Step> steps{
        {QStringLiteral("bc"), QStringLiteral(R"(printf '%s\n' "$1" | {program} -l 2>/dev/null)")},
        {QStringLiteral("python3"),
         QStringLiteral(
             R"({program} -I -c 'import ast,sys; print(ast.literal_eval(sys.argv[1]))' "$1" 2>/dev/null)")},
    };
    QCoro::Task<QString> running = ProgramChain::runHelper(*runner_, std::move(steps), {*expression},
                                                           kTimeoutSeconds, context.cancellation);
    co_return co_await running;
}

QCoro::Task<QString> ProcessInfoExecutor::execute(QJsonObject arguments, ToolContext context) {
    const ToolArguments read(std::move(arguments));
    const std::optional<qint64> pid = read.wholeNumber(u"pid");
    if (!pid) {
        co_return QStringLiteral("Error: missing pid");
    }
    const std::expected<QStringList, QString> ps = ProgramScript::locate({QStringLiteral("ps")});
    if (!ps) {
        co_return ps.error();
    }
    QCoro::Task<QString> running = ProgramScript::run(
        *runner_,
        QStringLiteral(R"("$1" -p "$2" -o pid,ppid,state,command 2>/dev/null || echo 'Process not found')"),
        *ps, {QString::number(*pid)}, std::nullopt, kTimeoutSeconds, context.cancellation);
    co_return co_await running;
}

QStringList registerCommandUtilityTools(ToolRoutingTable& table,
                                        std::shared_ptr<const ProcessRunner> runner) {
    return table.addAll({
        {QStringLiteral("yaml_parse"), std::make_shared<YamlParseExecutor>(runner)},
        {QStringLiteral("diff_files"), std::make_shared<DiffFilesExecutor>(runner)},
        {QStringLiteral("calculate"), std::make_shared<CalculateExecutor>(runner)},
        {QStringLiteral("get_process_info"), std::make_shared<ProcessInfoExecutor>(runner)},
    });
}

} // namespace tolva
