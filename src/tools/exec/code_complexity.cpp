/*
 * Counts one source text line by line and words the result as a report. measure() tests the lines
 * against three tables of substrings and carries nothing from one line to the next; rating() turns
 * its decision count into a word, and report() prints the counts with that word last.
 */
#include "tools/exec/code_complexity.h"

#include "core/frontmatter.h"

#include <QStringList>
#include <array>

namespace tolva {

namespace {

constexpr std::array<QStringView, 4> kCommentStarts{u"//", u"#", u"/*", u"*"};
constexpr std::array<QStringView, 3> kFunctionWords{u"func ", u"def ", u"function "};
// The space after a word keeps `iffy` from matching, and `if(` as well. `} else if (a && b) {`
// holds "else ", "if " and "&&", so it adds 3.
constexpr std::array<QStringView, 11> kDecisionMarkers{
    u"if ", u"else ", u"for ", u"while ", u"case ", u"catch ", u"guard ", u"switch ", u"? ", u"&&", u"||"};

template<std::size_t N> bool containsAny(QStringView line, const std::array<QStringView, N>& needles) {
    for (const QStringView needle : needles) {
        if (line.contains(needle)) {
            return true;
        }
    }
    return false;
}

} // namespace

CodeComplexity CodeComplexity::measure(QStringView text) {
    CodeComplexity counts;
    for (const QStringView line : text.split(u'\n')) {
        ++counts.total;
        const QString trimmed = trimmedHorizontalSpace(line);
        if (trimmed.isEmpty()) {
            ++counts.blank;
        } else {
            for (const QStringView start : kCommentStarts) {
                if (trimmed.startsWith(start)) {
                    ++counts.comment;
                    break;
                }
            }
        }
        if (containsAny(line, kFunctionWords)) {
            ++counts.functions;
        }
        for (const QStringView marker : kDecisionMarkers) {
            if (trimmed.contains(marker)) {
                ++counts.complexity;
            }
        }
    }
    // A line is blank or a comment, not both, so nothing is subtracted twice: 10 lines with 2
    // blank and 3 comments leave 5.
    counts.code = counts.total - counts.blank - counts.comment;
    return counts;
}

// A bound belongs to the higher band: 9 is Low, 10 Moderate, 20 High and 40 Very High.
QString CodeComplexity::rating(qsizetype complexity) {
    if (complexity < 10) {
        return QStringLiteral("Low");
    }
    if (complexity < 20) {
        return QStringLiteral("Moderate");
    }
    if (complexity < 40) {
        return QStringLiteral("High");
    }
    return QStringLiteral("Very High");
}

QString CodeComplexity::report(const QString& path) const {
    return QStringList{
        QStringLiteral("Code Complexity Report: ") + path,
        QStringLiteral("Total lines: %1").arg(total),
        QStringLiteral("Code lines: %1").arg(code),
        QStringLiteral("Comment lines: %1").arg(comment),
        QStringLiteral("Blank lines: %1").arg(blank),
        QStringLiteral("Functions/methods: %1").arg(functions),
        QStringLiteral("Cyclomatic complexity (approx): %1").arg(complexity),
        QStringLiteral("Complexity rating: ") + rating(complexity),
    }
        .join(u'\n');
}

} // namespace tolva
