#include "tools/exec/ripgrep_search.h"

#include "sandbox/sandbox.h"
#include "tools/exec/grep_file_parts.h"
#include "tools/exec/handed_place.h"
#include "tools/exec/judged_places.h"
#include "tools/exec/line_feeds.h"
#include "tools/exec/output_cut.h"
#include "tools/exec/worker_task.h"

#include <QFile>
#include <QFileInfo>
#include <QUtf8StringView>
#include <algorithm>
#include <memory>

namespace tolva {

RipgrepLineCounts::RipgrepLineCounts(const QString& folder)
    : prefix_(QFile::encodeName(folder.endsWith(u'/') ? folder : folder + u'/')) {}

void RipgrepLineCounts::feed(QByteArrayView bytes) {
    if (failed_) {
        return;
    }
    qsizetype at = 0;
    if (!partial_.isEmpty()) {
        const qsizetype end = bytes.indexOf('\n');
        if (end < 0) {
            partial_.append(bytes);
            return;
        }
        partial_.append(bytes.first(end));
        readLine(partial_);
        partial_.resize(0);
        at = end + 1;
    }
    while (at < bytes.size() && !failed_) {
        const qsizetype end = bytes.indexOf('\n', at);
        if (end < 0) {
            partial_ = bytes.sliced(at).toByteArray();
            return;
        }
        readLine(bytes.sliced(at, end - at));
        at = end + 1;
    }
}

void RipgrepLineCounts::finish() {
    // ripgrep ends every line it prints.
    failed_ = failed_ || !partial_.isEmpty();
}

void RipgrepLineCounts::readLine(QByteArrayView line) {
    const qsizetype pathEnd = line.indexOf('\0');
    if (pathEnd < 0 || !QUtf8StringView(line).isValidUtf8()) {
        failed_ = true;
        return;
    }
    const QByteArrayView numbered = line.sliced(pathEnd + 1);
    const qsizetype colon = numbered.indexOf(':');
    if (colon <= 0 || !std::all_of(numbered.begin(), numbered.begin() + colon,
                                   [](char c) { return c >= '0' && c <= '9'; })) {
        failed_ = true;
        return;
    }
    const QByteArrayView path = line.first(pathEnd);
    if (lastCount_ == nullptr || path != QByteArrayView(lastPath_)) {
        if (!path.startsWith(prefix_) || path.size() == prefix_.size()) {
            failed_ = true;
            return;
        }
        const QString below = QString::fromUtf8(path.sliced(prefix_.size()));
        auto known = counts_.find(below);
        if (known == counts_.end()) {
            if (counts_.size() >= kMostFiles) {
                failed_ = true;
                return;
            }
            known = counts_.insert(below, 0);
        }
        // Valid until the next insertion, which only a change of path makes.
        lastCount_ = &known.value();
        lastPath_ = path.toByteArray();
    }
    ++*lastCount_;
    ++lines_;
}

namespace RipgrepSearch {

namespace {

// A name, or the end of one after "*", as a glob that means the same to ripgrep
// and to grep's --include.
bool isPlainGlob(const QString& include) {
    const QStringView rest = QStringView(include).sliced(include.startsWith(u'*') ? 1 : 0);
    return !rest.isEmpty() && std::all_of(rest.begin(), rest.end(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
               QStringView(u"._+-").contains(c);
    });
}

// Every file grep -r reads below `folder` and no other: hidden ones, those an
// ignore file names and binary ones too, no link followed, the skipped folders
// left out; the bytes as they are, with no configuration of the user's.
QStringList ripgrepVector(const Request& request, const QString& folder) {
    QStringList vector{QStringLiteral("--no-config"),     QStringLiteral("--no-ignore"),
                       QStringLiteral("--hidden"),        QStringLiteral("--binary"),
                       QStringLiteral("--encoding=none"), QStringLiteral("--case-sensitive"),
                       QStringLiteral("--fixed-strings"), QStringLiteral("--color=never"),
                       QStringLiteral("--no-heading"),    QStringLiteral("--with-filename"),
                       QStringLiteral("--line-number"),   QStringLiteral("--null")};
    for (const QString& skipped : GrepFileParts::skippedFolders()) {
        vector << QStringLiteral("--glob=!") + skipped + u'/';
    }
    if (request.include) {
        vector << QStringLiteral("--glob=") + *request.include;
    }
    vector << QStringLiteral("--regexp=") + request.query << QStringLiteral("--") << folder;
    return vector;
}

// The first `keep` lines of a stream, and the count of all its line feeds.
struct FirstLines {
    explicit FirstLines(qsizetype keep) : keep(keep) {}

    void feed(QByteArrayView bytes) {
        qsizetype end = 0;
        while (lineFeeds < keep && end < bytes.size()) {
            const qsizetype found = bytes.indexOf('\n', end);
            if (found < 0) {
                end = bytes.size();
                break;
            }
            end = found + 1;
            ++lineFeeds;
        }
        head.append(bytes.first(end));
        lineFeeds += countLineFeeds(bytes.sliced(end));
    }

    qsizetype keep;
    QByteArray head;
    qsizetype lineFeeds = 0;
};

// The run ended by itself with one of the statuses and wrote no error.
bool endedCleanly(const std::expected<ChildOutcome, QString>& outcome, std::initializer_list<int> statuses) {
    return outcome && !outcome->timedOut && !outcome->cancelled && !outcome->signalled &&
           std::find(statuses.begin(), statuses.end(), outcome->status) != statuses.end() &&
           outcome->standardError.isEmpty() && outcome->standardError.isComplete();
}

} // namespace

bool canSearch(const QString& query, const std::optional<QString>& include) {
    return !query.isEmpty() && !query.contains(u'\n') && !query.contains(QChar(0)) &&
           (!include || isPlainGlob(*include));
}

QCoro::Task<std::optional<QString>> answer(const ProcessRunner& runner, Request request,
                                           CancellationToken cancellation) {
    const std::optional<QString> folder = GrepFileParts::searchRoot(request.folder);
    if (!folder || !QFileInfo(*folder).isDir()) {
        co_return std::nullopt;
    }
    auto counts = std::make_shared<RipgrepLineCounts>(*folder);
    QCoro::Task<std::expected<ChildOutcome, QString>> searching = runner.runReadingOutput(
        request.ripgrep, ripgrepVector(request, *folder),
        [counts](QByteArrayView bytes) { counts->feed(bytes); }, cancellation);
    const std::expected<ChildOutcome, QString> searched = co_await searching;
    // 1: nothing found.
    if (!endedCleanly(searched, {0, 1})) {
        co_return std::nullopt;
    }
    counts->finish();
    if (counts->failed() || (counts->lines() == 0) != (searched->status == 1)) {
        co_return std::nullopt;
    }
    if (counts->lines() == 0) {
        co_return QStringLiteral("(no output)");
    }

    auto ordering = [folder = *folder, include = request.include, matches = counts->counts(),
                     lines = request.lineCap] {
        return GrepFileParts::firstInOrder(folder, include, matches, lines);
    };
    QCoro::Task<std::optional<GrepFileParts::FirstFiles>> ordered = runOnWorker(std::move(ordering));
    const std::optional<GrepFileParts::FirstFiles> first = co_await ordered;
    if (!first) {
        co_return std::nullopt;
    }
    // Each file grep prints is the one found beneath the judged place, whatever
    // a link put there meanwhile: a file that is no longer there as found
    // leaves the answer to one grep, which walks the folder through no link.
    std::vector<HandedPlace> files;
    std::vector<int> descriptors;
    QList<std::pair<QString, QString>> names;
    QStringList operands = first->paths;
    if (request.place) {
        const QString below = *folder + (folder->endsWith(u'/') ? QString() : QStringLiteral("/"));
        for (QString& operand : operands) {
            std::expected<HandedPlace, QString> file =
                operand.startsWith(below)
                    ? HandedPlace::open(JudgedPlaces::below(*request.place, operand.mid(below.size())))
                    : std::unexpected(QString());
            if (!file || file->isFolder()) {
                co_return std::nullopt;
            }
            names.append({file->name(), operand});
            descriptors.push_back(file->descriptor());
            operand = file->name();
            files.push_back(*std::move(file));
        }
    }
    auto printed = std::make_shared<FirstLines>(request.lineCap);
    // Held here while it runs: the run refers to it.
    const ProcessRunner printer = runner.handing(std::move(descriptors));
    QCoro::Task<std::expected<ChildOutcome, QString>> printing = printer.runReadingOutput(
        request.grep, QStringList{QStringLiteral("-H")} + request.grepOptions + operands,
        [printed](QByteArrayView bytes) { printed->feed(bytes); }, cancellation);
    const std::expected<ChildOutcome, QString> grepped = co_await printing;
    if (!endedCleanly(grepped, {0}) || printed->lineFeeds != first->lines ||
        !QUtf8StringView(printed->head).isValidUtf8()) {
        co_return std::nullopt;
    }
    // The empty piece after the last line feed counts, as in the runner's cut.
    co_return CommandConfinement::noted(
        OutputCut::lineCut(restoredNames(QString::fromUtf8(printed->head), names), counts->lines() + 1,
                           request.lineCap),
        grepped->confinement);
}

} // namespace RipgrepSearch

} // namespace tolva
