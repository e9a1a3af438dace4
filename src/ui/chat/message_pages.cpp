/*
 * Cuts a long markdown text into pages in one forward scan and rebuilds a page's markdown from its
 * offsets. cut() takes each page's end from pageEnd(), then reads the page's lines so that a code
 * fence still open is carried into the next page. pageText() puts the noted fence lines around the
 * slice, and bounded() does both for the first page alone.
 */
#include "ui/chat/message_pages.h"

#include <optional>

namespace tolva::MessagePages {

namespace {

// A fence line: up to three spaces, then three or more backticks or tildes.
struct Fence {
    QChar mark;
    qsizetype length = 0;
};

std::optional<Fence> fenceOf(QStringView line) {
    qsizetype at = 0;
    while (at < 3 && at < line.size() && line[at] == u' ') {
        ++at;
    }
    // A fourth leading space is still under `at` here, so a line indented that far is no fence.
    if (at >= line.size() || (line[at] != u'`' && line[at] != u'~')) {
        return std::nullopt;
    }
    const QChar mark = line[at];
    qsizetype length = 0;
    while (at + length < line.size() && line[at + length] == mark) {
        ++length;
    }
    if (length < 3) {
        return std::nullopt;
    }
    return Fence{mark, length};
}

bool closes(const Fence& open, QStringView line) {
    const std::optional<Fence> fence = fenceOf(line);
    // A closing fence carries nothing after its marks: inside an open "```" a line "```cpp" does
    // not close it, while "````" does.
    return fence && fence->mark == open.mark && fence->length >= open.length &&
           line.trimmed().size() == fence->length;
}

// Where a page that starts at `start` ends: after the last blank line, line
// break or space in its last quarter, else at its size.
qsizetype pageEnd(QStringView text, qsizetype start, qsizetype pageSize) {
    if (text.size() - start <= pageSize) {
        return text.size();
    }
    // With a page size of 100 and a start of 0 the window is 25 characters, 75 to 99. A blank line
    // found at 5 in it ends the page at 75 + 5 + 2 = 82, so both line breaks stay with the earlier
    // page.
    const qsizetype window = std::max<qsizetype>(1, pageSize / 4);
    const qsizetype from = start + pageSize - window;
    const QStringView tail = text.sliced(from, window);
    if (const qsizetype at = tail.lastIndexOf(u"\n\n"); at >= 0) {
        return from + at + 2;
    }
    if (const qsizetype at = tail.lastIndexOf(u'\n'); at >= 0) {
        return from + at + 1;
    }
    if (const qsizetype at = tail.lastIndexOf(u' '); at >= 0) {
        return from + at + 1;
    }
    qsizetype end = start + pageSize;
    if (text[end - 1].isHighSurrogate()) {
        --end;
    }
    return end;
}

} // namespace

QList<Page> cut(QStringView text, qsizetype pageSize, qsizetype maxPages) {
    QList<Page> pages;
    std::optional<Fence> open;
    QString openLine;
    qsizetype start = 0;
    do {
        Page page;
        page.start = start;
        page.end = pageEnd(text, start, pageSize);
        if (open) {
            page.opener = openLine;
        }
        // The fences that open and close on the page's own lines.
        qsizetype line = start;
        // A page cut at a space starts in the middle of a line. The rest of that line is skipped,
        // or backticks standing there would pass for a fence at a line's start.
        if (line > 0 && text[line - 1] != u'\n') {
            const qsizetype next = text.indexOf(u'\n', line);
            line = next < 0 ? page.end : next + 1;
        }
        while (line < page.end) {
            const qsizetype lineEnd = std::min(page.end, [&] {
                const qsizetype next = text.indexOf(u'\n', line);
                return next < 0 ? text.size() : next;
            }());
            const QStringView shown = text.sliced(line, lineEnd - line);
            if (open) {
                if (closes(*open, shown)) {
                    open.reset();
                }
            } else if (const std::optional<Fence> fence = fenceOf(shown)) {
                open = fence;
                openLine = shown.trimmed().toString();
            }
            line = lineEnd + 1;
        }
        if (open) {
            page.closer = QString(open->length, open->mark);
        }
        pages.append(page);
        start = page.end;
    } while (start < text.size() && (maxPages < 0 || pages.size() < maxPages));
    // The loop body runs before its test, so an empty text still gives one empty page and
    // bounded() can take the first without asking.
    return pages;
}

QString pageText(const QString& text, const Page& page) {
    QString shown;
    shown.reserve(page.end - page.start + page.opener.size() + page.closer.size() + 2);
    if (!page.opener.isEmpty()) {
        shown += page.opener;
        shown += u'\n';
    }
    shown += QStringView(text).sliced(page.start, page.end - page.start);
    if (!page.closer.isEmpty()) {
        // The closing fence must stand on a line of its own.
        if (!shown.endsWith(u'\n')) {
            shown += u'\n';
        }
        shown += page.closer;
    }
    return shown;
}

QString bounded(const QString& text, qsizetype limit, qsizetype pageSize) {
    return text.size() <= limit ? text : pageText(text, cut(text, pageSize, 1).constFirst());
}

} // namespace tolva::MessagePages
