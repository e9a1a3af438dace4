/*
 * Cuts a text at its closing "---" line and looks up single values in a block such as the one cut
 * off. The lookup keeps no state between calls: each one scans the block's lines from the top,
 * trimming each before testing it for the key.
 */
#include "core/frontmatter.h"

#include <QTextBoundaryFinder>

namespace tolva {

namespace {

// The leading line feed keeps an opening "---" at the very start of the text from matching; a
// closing "---" without a line feed after it does not match either.
const QString kSeparator = QStringLiteral("\n---\n");

bool isLineBreak(QChar c) {
    const char16_t u = c.unicode();
    // CR LF counts as two breaks, which only adds an empty line that no prefix can match.
    return (u >= 0x000A && u <= 0x000D) || u == 0x0085 || u == 0x2028 || u == 0x2029;
}

// `line` starts with `prefix` as whole user-perceived characters: "name:" followed
// by a combining mark is a different last character, not the prefix.
bool hasCharacterPrefix(const QString& line, const QString& prefix) {
    if (!line.startsWith(prefix)) {
        return false;
    }
    if (line.size() == prefix.size()) {
        return true;
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, line);
    finder.setPosition(prefix.size());
    return finder.isAtBoundary();
}

} // namespace

bool isHorizontalSpace(QChar c) {
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QString trimmedHorizontalSpace(QStringView text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isHorizontalSpace(text[begin])) {
        ++begin;
    }
    while (end > begin && isHorizontalSpace(text[end - 1])) {
        --end;
    }
    return text.sliced(begin, end - begin).toString();
}

std::optional<QString> extractFrontmatterValue(QStringView block, QStringView key) {
    const QString prefix = key.toString() + u':';
    qsizetype start = 0;
    while (start <= block.size()) {
        qsizetype end = start;
        while (end < block.size() && !isLineBreak(block[end])) {
            ++end;
        }
        const QString line = trimmedHorizontalSpace(block.sliced(start, end - start));
        if (hasCharacterPrefix(line, prefix)) {
            QString value = trimmedHorizontalSpace(QStringView(line).sliced(prefix.size()));
            return value.isEmpty() ? std::nullopt : std::optional(std::move(value));
        }
        // At the last line this becomes size + 1 and ends the loop.
        start = end + 1;
    }
    return std::nullopt;
}

std::optional<FrontmatterSplit> splitAtFrontmatterEnd(const QString& text) {
    const qsizetype at = text.indexOf(kSeparator);
    if (at < 0) {
        return std::nullopt;
    }
    // "---\nname: x\n---\nHi" gives the block "---\nname: x" and the rest "Hi".
    return FrontmatterSplit{text.left(at), text.mid(at + kSeparator.size())};
}

} // namespace tolva
