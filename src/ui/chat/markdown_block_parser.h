#pragma once

#include "ui/chat/markdown_block.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace tolva {

// Where one parsed block came from, as UTF-16 offsets into the parsed text.
// `reachEnd` is how far the parser had looked by the time the block was
// decided (never less than for the blocks before it): the end of the furthest
// line read, or one past the end of the text once it asked whether another
// line follows the last one. Growing the text at its end can change a block
// only if that look reached the text's last line.
struct MarkdownSourceSpan {
    qsizetype start = 0;    // first character of the block's first line
    qsizetype end = 0;      // where the next block's search resumes
    qsizetype reachEnd = 0; // exclusive
    bool operator==(const MarkdownSourceSpan&) const = default;
};

// The blocks of one text together with their spans, one span per block.
struct MarkdownParse {
    MarkdownBlocks blocks;
    QList<MarkdownSourceSpan> spans;
    bool operator==(const MarkdownParse&) const = default;
};

// The result of re-parsing a text that grew at its end: the first
// `keptBlockCount` blocks are those of the previous parse, unchanged.
struct MarkdownContinuation {
    MarkdownParse parse;
    qsizetype keptBlockCount = 0;
};

// Where a parse of a text that grows at its end picks up again: the first
// `keptBlockCount` blocks of the previous parse stay, and parsing resumes at
// `offset` with no reach below `reach`.
struct MarkdownResumePoint {
    qsizetype keptBlockCount = 0;
    qsizetype offset = 0;
    qsizetype reach = 0;
};

// The line-oriented markdown grammar of assistant answers: fixed precedence;
// list items and quotes hold the blocks written inside them (an item's lines
// indented to its text, a quote's lines after their "> "), with that indent or
// marker removed; no lazy continuation, no indented code, no setext headings,
// no reference links. Code is fenced by three or more backticks or tildes, up
// to three spaces in, and closed only by a run of the same character at least
// as long. Pure functions, safe on any thread.
//
// Lines end at a line feed, a carriage return and line feed, or a carriage
// return alone; the line break is in no block's text.
namespace MarkdownBlockParser {

MarkdownBlocks parseBlocks(QStringView text);
MarkdownParse parse(QStringView text);

// The parse of `text`, which must begin with `previousText`, reusing every block
// of `previous` (the parse of `previousText`) that the growth cannot change.
// Equal to parse(text) in blocks and spans.
MarkdownContinuation continueParse(const MarkdownParse& previous, QStringView previousText, QStringView text);

// Where continueParse resumes for any growth of `previousText`, whose parse is
// `previous`: the text from `offset` on is what it parses again.
MarkdownResumePoint resumePoint(const MarkdownParse& previous, QStringView previousText);

// continueParse for a caller that knows `text` begins with the text `previous`
// was parsed from, and has its resume point: `previous` becomes the result, so
// given one that nothing else shares, the kept blocks are not copied.
MarkdownContinuation continueFrom(MarkdownParse previous, const MarkdownResumePoint& resume,
                                  QStringView text);

// How much of a text that is still being written reads as it will stay: all
// of it, unless its last line, not yet ended, is so far only the beginning of
// a block's marker whose meaning the next characters decide ("#" of a heading,
// "-" or "*" of an item or a rule, "12" or "3." of a numbered item, "`" of a
// fence), with nothing after it; then the text up to that line.
qsizetype settledLength(QStringView text);

// The trimmed cells of one table line; never empty.
QStringList parsePipeLine(QStringView line);

} // namespace MarkdownBlockParser

} // namespace tolva
