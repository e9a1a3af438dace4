#include "tools/exec/search_executors.h"

#include "os/program_paths.h"
#include "tools/exec/grep_file_parts.h"
#include "tools/exec/handed_place.h"
#include "tools/exec/judged_places.h"
#include "tools/exec/ripgrep_search.h"
#include "tools/exec/sorted_walk.h"
#include "tools/exec/text_file.h"
#include "tools/exec/tool_arguments.h"
#include "tools/exec/tool_paths.h"
#include "tools/exec/worker_task.h"

#include <QFileInfo>
#include <QStringList>
#include <memory>

namespace tolva {

namespace {

const QStringList kFolderSkippedByReplace{QStringLiteral(".git/"), QStringLiteral("node_modules/"),
                                          QStringLiteral(".build/")};

bool liesInSkippedFolder(const QString& relativePath) {
    return std::any_of(kFolderSkippedByReplace.cbegin(), kFolderSkippedByReplace.cend(),
                       [&](const QString& folder) { return relativePath.contains(folder); });
}

// The include filter: "*.swift" matches the extension exactly; otherwise the path
// must end with the value once its asterisks are gone ("*.test.js", "Makefile").
bool passesInclude(const QString& relativePath, const std::optional<QString>& include) {
    if (!include) {
        return true;
    }
    const QString name = relativePath.section(u'/', -1);
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString extension = dot > 0 ? name.mid(dot + 1) : QString();
    if (QStringLiteral("*.") + extension == *include) {
        return true;
    }
    return relativePath.endsWith(QString(*include).remove(u'*'));
}

bool isWithin(const QString& canonical, const QString& canonicalFolder) {
    return canonical.startsWith(canonicalFolder.endsWith(u'/') ? canonicalFolder : canonicalFolder + u'/');
}

struct ReplaceRequest {
    QString folder;
    // Where the folder was judged, held: every file is read and written beneath it.
    OpenedPlace place;
    QString find;
    QString replace;
    std::optional<QString> include;
    bool dryRun = false;
};

QString findAndReplace(const ReplaceRequest& request) {
    struct Changed {
        QString path;
        qsizetype count;
    };
    QList<Changed> changed;
    QStringList errors;
    qsizetype unwritten = 0;
    const QString& canonicalFolder = request.place.real;

    const bool walked = SortedWalk::walk(request.folder, [&](const SortedWalk::Entry& entry) {
        using Step = SortedWalk::Step;
        const QString& path = entry.relativePath;
        if (liesInSkippedFolder(path)) {
            return Step::skipContents;
        }
        // Everything inside a skipped folder is skipped, so the walk need not go in.
        const Step next = liesInSkippedFolder(path + u'/') ? Step::skipContents : Step::descend;
        if (!passesInclude(path, request.include)) {
            return next;
        }
        const QString full = request.folder + u'/' + path;
        const QFileInfo info(full);
        if (info.isDir()) {
            return next;
        }
        // Opened beneath the folder without following a link: a link is taken
        // to the file it leads to, where that lies inside the folder.
        OpenedPlace file = JudgedPlaces::below(request.place, path);
        if (info.isSymLink()) {
            const QString real = info.canonicalFilePath();
            if (!real.isEmpty() && !isWithin(real, canonicalFolder)) {
                errors.append(QStringLiteral("%1: links to a file outside %2, left unchanged")
                                  .arg(path, request.folder));
                return next;
            }
            if (!real.isEmpty()) {
                file = JudgedPlaces::below(request.place, real.mid(canonicalFolder.size() + 1));
                file.path = full;
            }
        }
        const auto text = TextFile::read(file);
        if (!text) {
            errors.append(path + QStringLiteral(": ") + text.error());
            return next;
        }
        const qsizetype count = TextFile::occurrences(*text, request.find);
        if (count == 0) {
            return next;
        }
        if (!request.dryRun) {
            const auto written = TextFile::write(file, QString(*text).replace(request.find, request.replace));
            if (!written) {
                errors.append(path + QStringLiteral(": ") + written.error());
                ++unwritten;
                return next;
            }
        }
        changed.append({path, count});
        return next;
    });
    if (!walked) {
        return QStringLiteral("Error: cannot access directory");
    }
    const QString errorList = QStringLiteral("\n  ") + errors.join(QStringLiteral("\n  "));
    if (changed.isEmpty()) {
        // Occurrences that could not be replaced are no absence of occurrences.
        if (unwritten > 0) {
            return QStringLiteral("Error: could not write any of the %1 file(s) holding '%2' in %3:")
                       .arg(QString::number(unwritten), request.find, request.folder) +
                   errorList;
        }
        return QStringLiteral("No occurrences of '%1' found in %2").arg(request.find, request.folder);
    }
    qsizetype total = 0;
    for (const Changed& file : changed) {
        total += file.count;
    }
    QString answer = request.dryRun ? QStringLiteral("[DRY RUN] ") : QString();
    answer +=
        QStringLiteral("Replaced '%1' \u2192 '%2' in %3 file(s), %4 total occurrence(s):\n")
            .arg(request.find, request.replace, QString::number(changed.size()), QString::number(total));
    for (const Changed& file : changed) {
        answer += QStringLiteral("  %1: %2 replacement(s)\n").arg(file.path, QString::number(file.count));
    }
    if (!errors.isEmpty()) {
        answer += QStringLiteral("\nErrors:") + errorList;
    }
    return answer;
}

} // namespace

namespace {

// What `work` makes on a worker, where it makes anything. Taken out of what the
// worker gave, which the worker's future keeps a while yet, so that what it holds
// (descriptors) goes when the caller lets it go.
template<typename Value, typename Work> QCoro::Task<std::shared_ptr<const Value>> madeOnWorker(Work work) {
    auto making = [work = std::move(work)] {
        std::optional<Value> made = work();
        return made ? std::make_shared<Value>(*std::move(made)) : std::shared_ptr<Value>();
    };
    QCoro::Task<std::shared_ptr<Value>> running = runOnWorker(std::move(making));
    const std::shared_ptr<Value> made = co_await running;
    co_return made ? std::make_shared<const Value>(std::move(*made)) : std::shared_ptr<const Value>();
}

// Part `part` of `plan` opened off the caller's thread, its names added to `names`.
// Its files are to close once the part's run has started.
QCoro::Task<std::optional<ProcessRunner::PreparedPart>>
preparedPart(std::shared_ptr<const GrepFileParts::Plan> plan,
             std::shared_ptr<QList<std::pair<QString, QString>>> names, qsizetype part) {
    QCoro::Task<std::shared_ptr<const GrepFileParts::HandedFiles>> opening =
        madeOnWorker<GrepFileParts::HandedFiles>([plan, part] { return plan->open(part); });
    const std::shared_ptr<const GrepFileParts::HandedFiles> files = co_await opening;
    if (!files) {
        co_return std::nullopt;
    }
    names->append(files->paths);
    co_return ProcessRunner::PreparedPart{
        .operands = files->names, .descriptors = files->descriptors(), .held = files};
}

} // namespace

QCoro::Task<std::optional<QString>> GrepSearchExecutor::searchInParts(const ProcessRunner& runner,
                                                                      QString grep, QStringList options,
                                                                      QString root,
                                                                      std::optional<QString> include,
                                                                      CancellationToken cancellation) const {
    QCoro::Task<std::shared_ptr<const GrepFileParts::Plan>> planned = madeOnWorker<GrepFileParts::Plan>(
        [root, include, limits = options_.parts] { return GrepFileParts::plan(root, include, limits); });
    std::shared_ptr<const GrepFileParts::Plan> plan = co_await planned;
    if (!plan) {
        co_return std::nullopt;
    }
    // The walk has chosen the files, so the parts need no include filter; -H names
    // the file also in a part of one. What grep says about the pattern itself (an
    // error, a warning) it would say once per part: a run over no file shows it, and
    // then one grep answers. Each part reads the files the walk found, opened for
    // it and handed; a file that is no longer what the walk found leaves the
    // search to one grep.
    QCoro::Task<QString> probe = runner.runProcess(grep, QStringList(options) << QStringLiteral("/dev/null"),
                                                   std::nullopt, kLineCap, cancellation);
    auto names = std::make_shared<QList<std::pair<QString, QString>>>();
    ProcessRunner::PartPreparer prepare = [plan, names](qsizetype part) {
        return preparedPart(plan, names, part);
    };
    QCoro::Task<std::optional<QString>> searched =
        runner.runProcessInParts(grep, QStringList{QStringLiteral("-H")} + options, plan->partCount(),
                                 std::move(prepare), kLineCap, options_.parallel, cancellation);
    const QString probed = co_await probe;
    std::optional<QString> answer = co_await searched;
    if (answer) {
        answer = restoredNames(*answer, *names);
    }
    // The held folders close off this thread.
    auto closing = [held = std::move(plan)]() mutable {
        held.reset();
        return true;
    };
    QCoro::Task<bool> closed = runOnWorker(std::move(closing));
    co_await closed;
    if (probed != QStringLiteral("(no output)")) {
        co_return std::nullopt;
    }
    co_return answer;
}

QCoro::Task<QString> GrepSearchExecutor::execute(QJsonObject arguments, ToolContext context) {
    const ToolArguments read(std::move(arguments));
    const std::optional<QString> query = read.text(u"query");
    const std::optional<QString> path = read.text(u"path");
    if (!query || !path) {
        co_return QStringLiteral("Error: missing query or path");
    }
    const std::optional<QString> grep = ProgramPaths::shared().resolve(QStringLiteral("grep"));
    if (!grep) {
        co_return QStringLiteral("Error: grep is not installed");
    }
    std::optional<QString> include = read.text(u"include");
    if (include && include->isEmpty()) {
        include.reset();
    }
    QStringList options{QStringLiteral("-rn"), QStringLiteral("--color=never")};
    for (const QString& folder : GrepFileParts::skippedFolders()) {
        options << QStringLiteral("--exclude-dir=") + folder;
    }
    const bool literal = !read.flag(u"is_regex").value_or(false);
    options << (literal ? QStringLiteral("-F") : QStringLiteral("-E"));
    // After "--" a query such as "-v" or "--include=x" is the pattern, not an option.
    options << QStringLiteral("--") << *query;
    const QString root = ToolPaths::resolvePath(*path, context.workingDirectory);
    // A skipped folder is not searched even when it is the one given.
    if (!GrepFileParts::searchRoot(root)) {
        co_return QStringLiteral("(no output)");
    }
    // The programs search the place that was judged, handed to them by its
    // descriptor and named as the root with its own slashes after it; what they
    // print is named as the root again.
    const std::expected<OpenedPlace, QString> place = JudgedPlaces::find(context, root);
    if (!place) {
        co_return place.error();
    }
    const std::expected<HandedPlace, QString> handed = HandedPlace::open(*place);
    if (!handed) {
        co_return handed.error();
    }
    QStringView stem = root;
    while (stem.size() > 1 && stem.endsWith(u'/')) {
        stem.chop(1);
    }
    const QString operand = handed->name() + root.mid(stem.size());
    const QList<std::pair<QString, QString>> names{{handed->name(), stem.toString()}};
    const ProcessRunner runner = runner_->handing({handed->descriptor()});

    if (const std::optional<QString> ripgrep = ProgramPaths::shared().resolve(QStringLiteral("rg"));
        ripgrep && literal && RipgrepSearch::canSearch(*query, include)) {
        QCoro::Task<std::optional<QString>> quick = RipgrepSearch::answer(runner,
                                                                          {.ripgrep = *ripgrep,
                                                                           .grep = *grep,
                                                                           .grepOptions = options,
                                                                           .query = *query,
                                                                           .folder = operand,
                                                                           .include = include,
                                                                           .lineCap = kLineCap,
                                                                           .place = *place},
                                                                          context.cancellation);
        if (std::optional<QString> answer = co_await quick) {
            co_return restoredNames(*answer, names);
        }
    }
    QCoro::Task<std::optional<QString>> parted =
        searchInParts(runner, *grep, options, operand, include, context.cancellation);
    if (std::optional<QString> answer = co_await parted) {
        co_return restoredNames(*answer, names);
    }
    QStringList vector = options.mid(0, 2);
    if (include) {
        vector << QStringLiteral("--include") << *include;
    }
    vector << options.mid(2) << operand;
    QCoro::Task<QString> searched =
        runner.runProcess(*grep, vector, std::nullopt, kLineCap, context.cancellation);
    co_return restoredNames(co_await searched, names);
}

QCoro::Task<QString> FindAndReplaceExecutor::execute(QJsonObject arguments, ToolContext context) {
    const ToolArguments read(std::move(arguments));
    const std::optional<QString> directory = read.text(u"directory");
    const std::optional<QString> find = read.text(u"find");
    const std::optional<QString> replace = read.text(u"replace");
    if (!directory || !find || !replace) {
        co_return QStringLiteral("Error: missing directory, find, or replace");
    }
    const QString folder = ToolPaths::resolvePath(*directory, context.workingDirectory);
    const auto place = JudgedPlaces::find(context, folder);
    if (!place) {
        co_return place.error();
    }
    ReplaceRequest request{
        .folder = folder,
        .place = *place,
        .find = *find,
        .replace = *replace,
        .include = read.text(u"include"),
        .dryRun = read.flag(u"dry_run").value_or(false),
    };
    auto work = [request = std::move(request)] { return findAndReplace(request); };
    QCoro::Task<QString> replaced = runOnWorker(std::move(work));
    co_return co_await replaced;
}

} // namespace tolva
