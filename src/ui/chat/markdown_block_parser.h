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

// The line-oriented markdown grammar of assistant answers: fixed precedence,
// no nesting of blocks, no lazy continuation, no indented code, no setext
// headings, no reference links. Pure functions, safe on any thread.
//
// Lines are split at line feeds, except a line feed right after a carriage
// return: that pair is a single character to the user and stays inside its line.
namespace MarkdownBlockParser {

MarkdownBlocks parseBlocks(QStringView text);
MarkdownParse parse(QStringView text);

// The parse of `text`, which must begin with `previousText`, reusing every block
// of `previous` (the parse of `previousText`) that the growth cannot change.
// Equal to parse(text) in blocks and spans.
MarkdownContinuation continueParse(const MarkdownParse& previous, QStringView previousText, QStringView text);

// The trimmed cells of one table line; never empty.
QStringList parsePipeLine(QStringView line);

} // namespace MarkdownBlockParser

} // namespace tolva
