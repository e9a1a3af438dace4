/*
 * Compares two texts line by line and lists the result as rows of context, removed and added
 * lines. Lines are first turned into numbers, then the positions of a longest common sequence are
 * found, by a full table for short inputs and by a divide-and-conquer search for longer ones. Both
 * give ascending positions in the first list. computeUnifiedDiff then walks both sides along that
 * sequence, which tells it which lines to pair and which to report as changed.
 */
#include "ui/chat/line_diff.h"

#include <QHash>
#include <span>
#include <vector>

namespace tolva::LineDiff {

namespace {

// Lines as numbers: equal numbers for canonically equivalent lines, so every
// comparison after this is of two integers.
struct Numbered {
    std::vector<int> a;
    std::vector<int> b;
};

Numbered number(const QStringList& a, const QStringList& b) {
    // One map serves both lists; with a map for each, equal numbers would not mean equal lines.
    QHash<QString, int> ids;
    const auto idsOf = [&ids](const QStringList& lines) {
        std::vector<int> out;
        out.reserve(size_t(lines.size()));
        for (const QString& line : lines) {
            const QString key = line.normalized(QString::NormalizationForm_C);
            const auto found = ids.constFind(key);
            // The size is read before the insertion, so new lines are numbered 0, 1, 2 and so on
            // in order of first appearance.
            out.push_back(found != ids.constEnd() ? *found : *ids.insert(key, int(ids.size())));
        }
        return out;
    };
    Numbered numbered;
    numbered.a = idsOf(a);
    numbered.b = idsOf(b);
    return numbered;
}

// The full table, walked back from the end; a tie steps back along `b`.
// Returns the positions in `a` of the common lines.
std::vector<qsizetype> tableCommon(std::span<const int> a, std::span<const int> b) {
    const size_t m = a.size();
    const size_t n = b.size();
    // Cell (i, j) holds the length of the longest sequence common to the first i lines of `a` and
    // the first j of `b`. Row and column 0 stand for empty prefixes and stay 0. Two sides of 500
    // lines take 501 * 501 = 251001 cells.
    std::vector<int> table((m + 1) * (n + 1), 0);
    const auto at = [&](size_t i, size_t j) -> int& { return table[i * (n + 1) + j]; };
    for (size_t i = 1; i <= m; ++i) {
        for (size_t j = 1; j <= n; ++j) {
            at(i, j) = a[i - 1] == b[j - 1] ? at(i - 1, j - 1) + 1 : std::max(at(i - 1, j), at(i, j - 1));
        }
    }
    std::vector<qsizetype> taken;
    size_t i = m;
    size_t j = n;
    // For a = 1 2 and b = 2 1 the last lines differ and both neighbours hold 1, so the tie steps
    // back along `b`. There 2 meets 2 and position 1 is taken.
    while (i > 0 && j > 0) {
        if (a[i - 1] == b[j - 1]) {
            taken.push_back(qsizetype(i - 1));
            --i;
            --j;
        } else if (at(i - 1, j) > at(i, j - 1)) {
            --i;
        } else {
            --j;
        }
    }
    // The walk runs from the end, so the positions were gathered in descending order.
    std::reverse(taken.begin(), taken.end());
    return taken;
}

// Myers' search for the middle of a shortest edit path, forward and backward at
// once in linear space. Both ranges are non-empty and differ in their first and
// last lines. Returns where to split the problem, or nothing when the two share
// no line at all.
std::optional<std::pair<qsizetype, qsizetype>> middle(std::span<const int> a, std::span<const int> b) {
    const qsizetype n = qsizetype(a.size());
    const qsizetype m = qsizetype(b.size());
    const qsizetype maxD = (n + m + 1) / 2;
    const qsizetype offset = maxD;
    const qsizetype length = 2 * maxD + 2;
    // Each slot holds the furthest x reached on diagonal k = x - y, stored at offset + k; -1 marks
    // a diagonal not reached yet. The backward search counts x and y from the ends of the ranges.
    std::vector<qsizetype> forward(size_t(length), -1);
    std::vector<qsizetype> backward(size_t(length), -1);
    // Seeds the first step: at d = 0 and k = 0 the search reads slot offset + 1 and so starts at x
    // = 0.
    forward[size_t(offset + 1)] = 0;
    backward[size_t(offset + 1)] = 0;
    const qsizetype delta = n - m;
    // The parity of the length difference decides which search can notice the meeting: the forward
    // one when it is odd, the backward one when it is even.
    const bool oddDelta = delta % 2 != 0;
    qsizetype forwardStart = 0, forwardEnd = 0, backwardStart = 0, backwardEnd = 0;
    for (qsizetype d = 0; d < maxD; ++d) {
        for (qsizetype k = -d + forwardStart; k <= d - forwardEnd; k += 2) {
            const qsizetype slot = offset + k;
            // Takes the better of two moves: down from diagonal k + 1, which keeps x, or right
            // from k - 1, which adds one to it. At the ends of the range only one neighbour is
            // available.
            qsizetype x = (k == -d || (k != d && forward[size_t(slot - 1)] < forward[size_t(slot + 1)]))
                              ? forward[size_t(slot + 1)]
                              : forward[size_t(slot - 1)] + 1;
            qsizetype y = x - k;
            while (x < n && y < m && a[size_t(x)] == b[size_t(y)]) {
                ++x;
                ++y;
            }
            forward[size_t(slot)] = x;
            // A path that has run off an edge narrows the range of diagonals, so later rounds skip
            // those beyond it.
            if (x > n) {
                forwardEnd += 2;
            } else if (y > m) {
                forwardStart += 2;
            } else if (oddDelta) {
                const qsizetype other = offset + delta - k;
                if (other >= 0 && other < length && backward[size_t(other)] != -1 &&
                    x >= n - backward[size_t(other)]) {
                    return std::pair{x, y};
                }
            }
        }
        for (qsizetype k = -d + backwardStart; k <= d - backwardEnd; k += 2) {
            const qsizetype slot = offset + k;
            qsizetype x = (k == -d || (k != d && backward[size_t(slot - 1)] < backward[size_t(slot + 1)]))
                              ? backward[size_t(slot + 1)]
                              : backward[size_t(slot - 1)] + 1;
            qsizetype y = x - k;
            while (x < n && y < m && a[size_t(n - x - 1)] == b[size_t(m - y - 1)]) {
                ++x;
                ++y;
            }
            backward[size_t(slot)] = x;
            if (x > n) {
                backwardEnd += 2;
            } else if (y > m) {
                backwardStart += 2;
            } else if (!oddDelta) {
                const qsizetype other = offset + delta - k;
                if (other >= 0 && other < length && forward[size_t(other)] != -1) {
                    const qsizetype forwardX = forward[size_t(other)];
                    const qsizetype forwardY = offset + forwardX - other;
                    // For a = 1 2 and b = 2 3 this is met at d = 1: the forward path has reached x
                    // = 2, y = 1 and the backward one x = 1, and 2 >= 2 - 1. The split (2, 1)
                    // leaves 1 2 against 2, and nothing against 3.
                    if (forwardX >= n - x) {
                        return std::pair{forwardX, forwardY};
                    }
                }
            }
        }
    }
    return std::nullopt;
}

// Appends the positions in `a` (counted from `aBase`) of a longest common
// sequence of the two ranges.
void searchCommon(std::span<const int> a, std::span<const int> b, qsizetype aBase,
                  std::vector<qsizetype>& taken) {
    qsizetype prefix = 0;
    while (prefix < qsizetype(a.size()) && prefix < qsizetype(b.size()) &&
           a[size_t(prefix)] == b[size_t(prefix)]) {
        taken.push_back(aBase + prefix);
        ++prefix;
    }
    a = a.subspan(size_t(prefix));
    b = b.subspan(size_t(prefix));
    aBase += prefix;
    // Counted on what the prefix left over, so no line is used twice: for 1 against 1 1 the prefix
    // takes the only match and the suffix stays 0.
    qsizetype suffix = 0;
    while (suffix < qsizetype(a.size()) && suffix < qsizetype(b.size()) &&
           a[a.size() - 1 - size_t(suffix)] == b[b.size() - 1 - size_t(suffix)]) {
        ++suffix;
    }
    a = a.first(a.size() - size_t(suffix));
    b = b.first(b.size() - size_t(suffix));
    if (!a.empty() && !b.empty()) {
        // The trimming above is what middle() requires: its ranges are now non-empty and differ at
        // both ends. No split means no common line, so nothing is added.
        if (const auto split = middle(a, b)) {
            const auto [x, y] = *split;
            searchCommon(a.first(size_t(x)), b.first(size_t(y)), aBase, taken);
            searchCommon(a.subspan(size_t(x)), b.subspan(size_t(y)), aBase + x, taken);
        }
    }
    // The suffix is added last to keep the positions ascending. For a = 5 1 2 6 and b = 5 2 3 6
    // the prefix gives 0, the split parts give 2 and the suffix gives 3.
    for (qsizetype s = 0; s < suffix; ++s) {
        taken.push_back(aBase + qsizetype(a.size()) + s);
    }
}

std::vector<qsizetype> commonPositions(const Numbered& lines) {
    if (lines.a.empty() || lines.b.empty()) {
        return {};
    }
    if (qsizetype(lines.a.size()) <= kTableLimit && qsizetype(lines.b.size()) <= kTableLimit) {
        return tableCommon(lines.a, lines.b);
    }
    std::vector<qsizetype> taken;
    searchCommon(lines.a, lines.b, 0, taken);
    return taken;
}

} // namespace

QStringList splitLines(const QString& text) {
    return text.split(u'\n');
}

QStringList longestCommonSubsequence(const QStringList& a, const QStringList& b) {
    QStringList common;
    for (const qsizetype at : commonPositions(number(a, b))) {
        // The text comes from `a`, which matters where the two sides spell an equivalent line with
        // different code points.
        common.append(a.at(at));
    }
    return common;
}

QList<DiffLine> computeUnifiedDiff(const QString& original, const QString& modified) {
    const QStringList old = splitLines(original);
    const QStringList now = splitLines(modified);
    const Numbered lines = number(old, now);
    std::vector<int> common;
    for (const qsizetype at : commonPositions(lines)) {
        common.push_back(lines.a[size_t(at)]);
    }
    const size_t m = lines.a.size();
    const size_t n = lines.b.size();
    QList<DiffLine> rows;
    // Each row uses up at least one line of either side, so there are never more than m + n rows.
    rows.reserve(qsizetype(m + n));
    size_t i = 0, j = 0, k = 0;
    int oldNum = 1, newNum = 1;
    while (i < m || j < n) {
        // Both sides must stand at the next common line before it becomes context. A side that
        // gets there first waits while the other reports its changed lines.
        if (k < common.size() && i < m && j < n && lines.a[i] == common[k] && lines.b[j] == common[k]) {
            rows.append({DiffType::context, old.at(qsizetype(i)), oldNum++, newNum++});
            ++i, ++j, ++k;
            continue;
        }
        const qsizetype before = rows.size();
        // One pass may add a removed row and then an added one. From a, b to a, c this gives
        // context a (1, 1), removed b (old 2) and added c (new 2).
        if (i < m && (k >= common.size() || lines.a[i] != common[k])) {
            rows.append({DiffType::removed, old.at(qsizetype(i)), oldNum++, std::nullopt});
            ++i;
        }
        if (j < n && (k >= common.size() || lines.b[j] != common[k])) {
            rows.append({DiffType::added, now.at(qsizetype(j)), std::nullopt, newNum++});
            ++j;
        }
        if (rows.size() == before) {
            // Cannot happen with a sequence common to both sides; were it to, the
            // common line left on one side ends up removed or added, never lost.
            ++k;
        }
    }
    return rows;
}

qsizetype countOf(const QList<DiffLine>& rows, DiffType type) {
    return std::count_if(rows.begin(), rows.end(), [type](const DiffLine& row) { return row.type == type; });
}

} // namespace tolva::LineDiff
