#include "tools/exec/archive_tools.h"

#include "tools/exec/archive_extraction.h"
#include "tools/exec/archive_packing.h"
#include "tools/exec/judged_places.h"
#include "tools/exec/tool_arguments.h"
#include "tools/exec/tool_paths.h"
#include "tools/exec/worker_task.h"

namespace tolva {

namespace {

// The answer each archiver gave when it did the work, which the model knows:
// unzip's list of what it made, tar's silence.
QString extractedText(const QString& archive, const QString& destination, ArchiveExtraction::Format format,
                      const QList<ArchiveExtraction::Member>& members) {
    if (format == ArchiveExtraction::Format::tar) {
        return QStringLiteral("(no output, exit code: 0)");
    }
    QStringList lines{QStringLiteral("Archive:  ") + archive};
    for (const ArchiveExtraction::Member& member : members) {
        const QString path = destination + u'/' + member.name;
        lines.append(member.folder ? QStringLiteral("   creating: ") + path + u'/'
                                   : QStringLiteral("  inflating: ") + path);
    }
    return lines.join(u'\n');
}

// Packed here, not by zip: zip opens every path again, and follows the links
// it meets in a folder. Each path is a member by its absolute path without the
// leading "/", as zip names it; the answer lists the members as zip does.
class CompressFilesExecutor final : public ToolExecutor {
public:
    QCoro::Task<QString> execute(QJsonObject arguments, ToolContext context) override {
        const ToolArguments read(std::move(arguments));
        const std::optional<QStringList> paths = read.textList(u"paths");
        const std::optional<QString> output = read.text(u"output");
        if (!paths || paths->isEmpty() || !output) {
            co_return QStringLiteral("Error: missing paths or output");
        }
        const auto outputPlace =
            JudgedPlaces::find(context, ToolPaths::resolvePath(*output, context.workingDirectory));
        if (!outputPlace) {
            co_return outputPlace.error();
        }
        QList<ArchivePacking::Input> inputs;
        for (const QString& path : *paths) {
            auto place = JudgedPlaces::find(context, ToolPaths::resolvePath(path, context.workingDirectory));
            if (!place) {
                co_return place.error();
            }
            const QString name = place->path.mid(1);
            inputs.append({.place = *std::move(place), .name = name});
        }
        auto work = [inputs = std::move(inputs), output = *outputPlace, cancellation = context.cancellation] {
            const auto added = ArchivePacking::pack(inputs, output, cancellation);
            if (!added) {
                return added.error();
            }
            QStringList lines;
            for (const QString& member : *added) {
                lines.append(QStringLiteral("  adding: ") + member);
            }
            return lines.join(u'\n');
        };
        QCoro::Task<QString> packed = runOnWorker(std::move(work));
        co_return co_await packed;
    }
};

// Unpacked here, not by an archiver: an archiver makes each member by its path,
// following whatever link stands on the way when it gets there.
class ExtractArchiveExecutor final : public ToolExecutor {
public:
    QCoro::Task<QString> execute(QJsonObject arguments, ToolContext context) override {
        const ToolArguments read(std::move(arguments));
        const std::optional<QString> path = read.text(u"path");
        const std::optional<QString> destination = read.text(u"destination");
        if (!path || !destination) {
            co_return QStringLiteral("Error: missing path or destination");
        }
        const QString archive = ToolPaths::resolvePath(*path, context.workingDirectory);
        const QString folder = ToolPaths::resolvePath(*destination, context.workingDirectory);
        const auto archivePlace = JudgedPlaces::find(context, archive);
        if (!archivePlace) {
            co_return archivePlace.error();
        }
        const auto folderPlace = JudgedPlaces::find(context, folder);
        if (!folderPlace) {
            co_return folderPlace.error();
        }
        // What the gate listed, where it judged the call.
        std::optional<QStringList> listed;
        if (context.judged && context.judged->opened) {
            listed = context.judged->archiveMembers;
        }
        auto work = [=, cancellation = context.cancellation] {
            const ArchiveExtraction::Format format = ArchiveExtraction::formatOf(archive);
            const auto members =
                ArchiveExtraction::extract(*archivePlace, *folderPlace, format, listed, cancellation);
            return members ? extractedText(archive, folder, format, *members) : members.error();
        };
        QCoro::Task<QString> extracted = runOnWorker(std::move(work));
        co_return co_await extracted;
    }
};

} // namespace

QStringList registerArchiveTools(ToolRoutingTable& table) {
    return table.addAll({
        {QStringLiteral("compress_files"), std::make_shared<CompressFilesExecutor>()},
        {QStringLiteral("extract_archive"), std::make_shared<ExtractArchiveExecutor>()},
    });
}

} // namespace tolva
