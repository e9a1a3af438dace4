/*
 * Turns parsed blocks and source spans into one-line text for gtest, which picks up the `PrintTo`
 * overloads by argument lookup because they sit in the same namespace as the types. A block is
 * printed by visiting its variant value, and a block that holds others calls the printer again for
 * each of them, so a failure shows the whole tree. `isCutPoint` is separate from the printing and
 * tells streaming tests which prefixes of a text are whole characters.
 */
#pragma once

// What the markdown parser's tests share: blocks and spans printed readably in
// failures, and where a stream may cut a text.

#include "ui/chat/markdown_block_parser.h"

#include <ostream>
#include <sstream>
#include <string>

namespace tolva {

// Readable failures: every block as its kind and fields.
inline void PrintTo(const MarkdownBlock& block, std::ostream* out) {
    const auto quoted = [](const QString& s) { return '"' + s.toStdString() + '"'; };
    // A comma follows each cell, the last one too: cells a and b print as ["a","b",] and an empty
    // row as [].
    const auto cells = [&](const QStringList& list) {
        std::string joined = "[";
        for (const QString& cell : list) {
            joined += quoted(cell) + ",";
        }
        return joined + "]";
    };
    // The separator goes before each child, so a block without children adds nothing after its own
    // text. Every child is printed by the enclosing function into a stream of its own.
    const auto children = [](const MarkdownChildren& inside) {
        std::string listed;
        for (const MarkdownBlock& child : inside.blocks()) {
            std::ostringstream one;
            PrintTo(child, &one);
            listed += ", " + one.str();
        }
        return listed;
    };
    std::visit(
        [&](const auto& b) {
            using T = std::decay_t<decltype(b)>;
            // The tests must be `if constexpr`: the lambda is compiled once for each alternative,
            // and a branch naming a field that alternative lacks would not compile. Whatever
            // matches no branch is printed as "rule".
            if constexpr (std::is_same_v<T, MarkdownBlock::CodeBlock>) {
                *out << "code(" << quoted(b.language) << ", " << quoted(b.code) << ")";
            } else if constexpr (std::is_same_v<T, MarkdownBlock::StreamingCodeBlock>) {
                *out << "streamingCode(" << quoted(b.language) << ", " << quoted(b.code) << ")";
            } else if constexpr (std::is_same_v<T, MarkdownBlock::Paragraph>) {
                *out << "paragraph(" << quoted(b.text) << ")";
            } else if constexpr (std::is_same_v<T, MarkdownBlock::Header>) {
                *out << "header(" << b.level << ", " << quoted(b.text) << ")";
            } else if constexpr (std::is_same_v<T, MarkdownBlock::ListItem>) {
                *out << "listItem(" << b.indent << ", " << b.ordered << ", " << b.number << ", "
                     << quoted(b.content) << children(b.children) << ")";
            } else if constexpr (std::is_same_v<T, MarkdownBlock::TaskListItem>) {
                *out << "task(" << b.indent << ", " << b.checked << ", " << quoted(b.content)
                     << children(b.children) << ")";
            } else if constexpr (std::is_same_v<T, MarkdownBlock::Blockquote>) {
                *out << "quote(" << quoted(b.text) << children(b.children) << ")";
            } else if constexpr (std::is_same_v<T, MarkdownBlock::Table>) {
                *out << "table(" << cells(b.headers);
                for (const QStringList& row : b.rows) {
                    *out << ", " << cells(row);
                }
                *out << ")";
            } else if constexpr (std::is_same_v<T, MarkdownBlock::CollapsibleSection>) {
                *out << "section(" << quoted(b.summary) << ", " << quoted(b.content) << ", " << b.isOpen
                     << ")";
            } else if constexpr (std::is_same_v<T, MarkdownBlock::Image>) {
                *out << "image(" << quoted(b.alt) << ", " << quoted(b.url) << ")";
            } else {
                *out << "rule";
            }
        },
        block.value());
}

inline void PrintTo(const MarkdownSourceSpan& span, std::ostream* out) {
    *out << "{" << span.start << ", " << span.end << ", " << span.reachEnd << "}";
}

namespace test {

// Streaming cuts fall between UTF-16 units but never inside a surrogate pair.
inline bool isCutPoint(const QString& text, qsizetype at) {
    // The end is tested before the index, so `text[at]` is not read past the last unit. With one
    // letter followed by a surrogate pair, 0, 1 and 3 are cut points and 2 is not.
    return at == 0 || at == text.size() || !text[at].isLowSurrogate();
}

} // namespace test

} // namespace tolva
