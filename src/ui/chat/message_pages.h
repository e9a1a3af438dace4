#pragma once

#include <QList>
#include <QString>
#include <QStringView>

namespace tolva {

// A text too long to lay out at once, cut into pages that are drawn one by
// one, each as a markdown text of its own. Pages end at a blank line, else a
// line break, else a space, near their size, and never inside a surrogate
// pair. A code fence open where a page ends is closed there and opened again
// at the start of the next page, so code reads as code on every page. Pure.
namespace MessagePages {

struct Page {
    qsizetype start = 0;
    qsizetype end = 0;
    // The fence line the page opens with, empty when it starts outside code.
    QString opener;
    // The page ends inside that fence or one it opens: it is closed after it.
    QString closer;

    bool operator==(const Page&) const = default;
};

// The pages of `text`, at most `maxPages` of them (the rest of the text then
// stays uncut); one page for a text no longer than `pageSize`.
QList<Page> cut(QStringView text, qsizetype pageSize, qsizetype maxPages = -1);

// The markdown a page draws: its part of `text` with the fence lines it needs.
QString pageText(const QString& text, const Page& page);

// `text` as a view that lays out no more than `limit` shows it: whole when it
// is no longer, else its first page of `pageSize`.
QString bounded(const QString& text, qsizetype limit, qsizetype pageSize);

} // namespace MessagePages

} // namespace tolva
