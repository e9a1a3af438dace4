#pragma once

#include "core/cancellation_token.h"
#include "tools/exec/process_runner.h"
#include "tools/judged_call.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QCoroTask>
#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

namespace tolva {

// Reads ripgrep's lines of "path NUL number:text" and counts the lines of each
// file. Anything else fails the reading: ripgrep's note on a binary file, text
// that is not UTF-8 (which grep does not print), a path outside the folder, or
// more matching files than are worth holding.
class RipgrepLineCounts {
public:
    static constexpr qsizetype kMostFiles = 200000;

    // `folder`: the searched folder as ripgrep names it.
    explicit RipgrepLineCounts(const QString& folder);

    void feed(QByteArrayView bytes);
    // Call at the end of the output.
    void finish();

    bool failed() const { return failed_; }
    // Paths below the folder to their lines.
    const QHash<QString, qsizetype>& counts() const { return counts_; }
    qsizetype lines() const { return lines_; }

private:
    void readLine(QByteArrayView line);

    QByteArray prefix_;
    QByteArray partial_;
    QByteArray lastPath_;
    qsizetype* lastCount_ = nullptr;
    QHash<QString, qsizetype> counts_;
    qsizetype lines_ = 0;
    bool failed_ = false;
};

// grep_search's answer for a fixed text through ripgrep, which reads a large
// folder several times faster than grep: ripgrep finds and counts the matching
// lines of each file in its own order, the files holding the first `lineCap`
// lines are put in grep's order, and grep prints those. So the answer is the one
// of a single grep over the folder, with "[... K more lines]" from ripgrep's
// count; empty when that cannot be promised (a binary file, a read error, text
// that is not UTF-8, a folder not read in grep's order, counts that disagree),
// and grep then answers alone.
namespace RipgrepSearch {

struct Request {
    QString ripgrep;
    QString grep;
    // grep's options and "-F -- query", as for one grep over the folder.
    QStringList grepOptions;
    QString query;
    QString folder;
    std::optional<QString> include;
    qsizetype lineCap = 100;
    // The judged place `folder` names: the files grep prints are opened
    // beneath it, through no link, and handed to grep as they were found.
    std::optional<OpenedPlace> place = std::nullopt;
};

// Whether ripgrep can find what grep finds for `query` and `include`: a fixed,
// non-empty text of one line, and no include filter or one of a plain name,
// optionally after a leading "*".
bool canSearch(const QString& query, const std::optional<QString>& include);

QCoro::Task<std::optional<QString>> answer(const ProcessRunner& runner, Request request,
                                           CancellationToken cancellation);

} // namespace RipgrepSearch

} // namespace tolva
