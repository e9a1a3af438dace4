#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace tolva::LineDiff {

enum class DiffType { context, added, removed };

// One row of a unified diff. Old-side numbers of context and removed rows run
// 1, 2, 3 ... in row order, and so do new-side numbers of context and added rows.
struct DiffLine {
    DiffType type = DiffType::context;
    QString content;
    std::optional<int> oldLineNum;
    std::optional<int> newLineNum;

    bool operator==(const DiffLine&) const = default;
};

// Up to this many lines on both sides the common lines come from the full
// table; above it from a linear-space O(ND) search. Both are exact.
inline constexpr qsizetype kTableLimit = 500;

// The text cut at every line feed; empty pieces are lines (an empty text is one
// empty line). A carriage return before a line feed stays in its line, so a
// change of line ends shows as a change.
QStringList splitLines(const QString& text);

// A longest sequence of lines common to both lists, in order. Lines are equal
// when their texts are canonically equivalent.
QStringList longestCommonSubsequence(const QStringList& a, const QStringList& b);

// The rows of the unified diff from `original` to `modified`: every old line once
// as context or removed and every new line once as context or added, in order;
// in a replaced stretch removed and added rows alternate.
QList<DiffLine> computeUnifiedDiff(const QString& original, const QString& modified);

qsizetype countOf(const QList<DiffLine>& rows, DiffType type);

} // namespace tolva::LineDiff
