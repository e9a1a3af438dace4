#include "ui/chat/markdown_block_parser.h"

#include <QChar>

#include <algorithm>
#include <charconv>
#include <vector>

namespace tolva {

namespace {

constexpr QStringView kFence = u"```";

bool isHorizontalSpace(QChar c) {
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

// Trims spaces and tabs (every Unicode space separator), never line breaks.
QStringView trimmedHorizontal(QStringView s) {
    qsizetype begin = 0;
    qsizetype end = s.size();
    while (begin < end && isHorizontalSpace(s[begin])) {
        ++begin;
    }
    while (end > begin && isHorizontalSpace(s[end - 1])) {
        --end;
    }
    return s.sliced(begin, end - begin);
}

// Reads one whitespace character at `pos`; a carriage return and line feed
// count as one, as they do to the user.
bool takeWhitespace(QStringView s, qsizetype& pos) {
    if (pos >= s.size() || !s[pos].isSpace()) {
        return false;
    }
    pos += (s[pos] == u'\r' && pos + 1 < s.size() && s[pos + 1] == u'\n') ? 2 : 1;
    return true;
}

void skipWhitespace(QStringView s, qsizetype& pos) {
    while (takeWhitespace(s, pos)) {
    }
}

bool takeAnyOf(QStringView s, qsizetype& pos, QStringView choices) {
    if (pos >= s.size() || !choices.contains(s[pos])) {
        return false;
    }
    ++pos;
    return true;
}

// Reads one Unicode decimal digit, surrogate pairs included.
bool takeDigit(QStringView s, qsizetype& pos) {
    if (pos >= s.size()) {
        return false;
    }
    char32_t code = s[pos].unicode();
    qsizetype width = 1;
    if (QChar::isHighSurrogate(code) && pos + 1 < s.size() && s[pos + 1].isLowSurrogate()) {
        code = QChar::surrogateToUcs4(s[pos], s[pos + 1]);
        width = 2;
    }
    if (!QChar::isDigit(code)) {
        return false;
    }
    pos += width;
    return true;
}

qsizetype leadingSpaceCount(QStringView s) {
    return std::find_if(s.begin(), s.end(), [](QChar c) { return c != u' '; }) - s.begin();
}

int nestingLevel(qsizetype spaces) {
    return static_cast<int>(std::min<qsizetype>(spaces / 2, std::numeric_limits<int>::max()));
}

bool isRule(QStringView trimmed) {
    if (trimmed.size() < 3 || !QStringView(u"-*_").contains(trimmed.front())) {
        return false;
    }
    return std::all_of(trimmed.begin(), trimmed.end(), [first = trimmed.front()](QChar c) { return c == first; });
}

// The length of the prefix "<ws>*[-*]<ws>\[[ xX]\]<ws>", or 0.
qsizetype taskItemPrefix(QStringView line) {
    qsizetype pos = 0;
    skipWhitespace(line, pos);
    if (!takeAnyOf(line, pos, u"-*") || !takeWhitespace(line, pos) || !takeAnyOf(line, pos, u"[") ||
        !takeAnyOf(line, pos, u" xX") || !takeAnyOf(line, pos, u"]") || !takeWhitespace(line, pos)) {
        return 0;
    }
    return pos;
}

// The length of the prefix "<ws>+[-*]<ws>", or 0.
qsizetype indentedBulletPrefix(QStringView line) {
    qsizetype pos = 0;
    if (!takeWhitespace(line, pos)) {
        return 0;
    }
    skipWhitespace(line, pos);
    if (!takeAnyOf(line, pos, u"-*") || !takeWhitespace(line, pos)) {
        return 0;
    }
    return pos;
}

// The length of the prefix "<ws>*<digit>+\.<ws>", or 0.
qsizetype numberedItemPrefix(QStringView line) {
    qsizetype pos = 0;
    skipWhitespace(line, pos);
    if (!takeDigit(line, pos)) {
        return 0;
    }
    while (takeDigit(line, pos)) {
    }
    if (!takeAnyOf(line, pos, u".") || !takeWhitespace(line, pos)) {
        return 0;
    }
    return pos;
}

// The number written before the period; 1 when it is not a number of ASCII
// digits that fits.
qint64 itemNumber(QStringView prefix) {
    QStringView digits = trimmedHorizontal(prefix);
    digits.chop(1); // the period, or the break after it
    QByteArray ascii;
    for (const QChar c : digits) {
        if (c.isNumber() || c.isSurrogate()) {
            if (c.unicode() > 0x7F) {
                return 1;
            }
            ascii.append(static_cast<char>(c.unicode()));
        }
    }
    qint64 value = 0;
    const auto [end, error] = std::from_chars(ascii.cbegin(), ascii.cend(), value);
    if (ascii.isEmpty() || error != std::errc() || end != ascii.cend()) {
        return 1;
    }
    return value;
}

// "![alt](url)" as the whole trimmed line.
std::optional<MarkdownBlock::Image> wholeLineImage(QStringView trimmed) {
    if (!trimmed.startsWith(u"![") || !trimmed.endsWith(u')')) {
        return std::nullopt;
    }
    const qsizetype close = trimmed.indexOf(u']', 2);
    if (close < 0 || close + 1 >= trimmed.size() || trimmed[close + 1] != u'(') {
        return std::nullopt;
    }
    const QStringView url = trimmed.sliced(close + 2, trimmed.size() - close - 3);
    if (url.isEmpty() || url.contains(u')')) {
        return std::nullopt;
    }
    return MarkdownBlock::Image{.alt = trimmed.sliced(2, close - 2).toString(), .url = url.toString()};
}

bool startsWithLower(QStringView trimmed, QStringView lowerPrefix) {
    return trimmed.startsWith(u'<') && trimmed.toString().toLower().startsWith(lowerPrefix);
}

QString joined(const QList<QStringView>& pieces, QChar separator) {
    qsizetype size = pieces.isEmpty() ? 0 : pieces.size() - 1;
    for (const QStringView piece : pieces) {
        size += piece.size();
    }
    QString result;
    result.reserve(size);
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (i > 0) {
            result.append(separator);
        }
        result.append(pieces[i]);
    }
    return result;
}

// One pass of the main loop over the lines of `text` from `offset` on. Every
// read of a line, and every question whether a line exists, moves the reach, so
// that a span says exactly which part of the text its block depended on.
class BlockScanner {
public:
    BlockScanner(QStringView text, qsizetype offset, qsizetype initialReach) : text_(text), reach_(initialReach) {
        qsizetype start = offset;
        for (qsizetype i = offset; i < text.size(); ++i) {
            if (text[i] == u'\n' && (i == 0 || text[i - 1] != u'\r')) {
                lines_.push_back({start, i - start});
                start = i + 1;
            }
        }
        lines_.push_back({start, text.size() - start});
    }

    MarkdownParse run() {
        MarkdownParse result;
        qsizetype i = 0;
        while (i < count()) {
            const qsizetype first = i;
            std::optional<MarkdownBlock> block = scanBlock(i);
            if (block) {
                result.blocks.append(std::move(*block));
                result.spans.append({.start = lines_[first].start, .end = offsetOfLine(i), .reachEnd = reach_});
            }
        }
        return result;
    }

private:
    struct Line {
        qsizetype start;
        qsizetype length;
    };

    qsizetype count() const { return static_cast<qsizetype>(lines_.size()); }

    qsizetype offsetOfLine(qsizetype index) const { return index < count() ? lines_[index].start : text_.size(); }

    bool hasLine(qsizetype index) {
        if (index >= count()) {
            reach_ = std::max(reach_, text_.size() + 1);
            return false;
        }
        return true;
    }

    QStringView line(qsizetype index) {
        const Line& l = lines_[index];
        reach_ = std::max(reach_, l.start + l.length);
        return text_.sliced(l.start, l.length);
    }

    // Consumes the lines of one construct starting at `i`; none for a blank line.
    std::optional<MarkdownBlock> scanBlock(qsizetype& i) {
        const QStringView raw = line(i);
        const QStringView trimmed = trimmedHorizontal(raw);

        if (raw.startsWith(kFence)) {
            return fence(i, trimmedHorizontal(raw.sliced(3)).toString());
        }
        if (startsWithLower(trimmed, u"<details")) {
            return disclosure(i, trimmed.toString().toLower().contains(u"open"));
        }
        if (isRule(trimmed)) {
            ++i;
            return MarkdownBlock::HorizontalRule{};
        }
        if (raw.startsWith(u'#')) {
            for (int level = 6; level >= 1; --level) {
                if (raw.size() > level && raw[level] == u' ' &&
                    std::all_of(raw.begin(), raw.begin() + level, [](QChar c) { return c == u'#'; })) {
                    ++i;
                    return MarkdownBlock::Header{.level = level, .text = raw.sliced(level + 1).toString()};
                }
            }
        }
        if (isQuoteLine(raw)) {
            return quote(i);
        }
        if (std::optional<MarkdownBlock> table = this->table(i)) {
            return table;
        }
        if (std::optional<MarkdownBlock::Image> image = wholeLineImage(trimmed)) {
            ++i;
            return *image;
        }
        if (const qsizetype prefix = taskItemPrefix(raw)) {
            ++i;
            const QStringView marker = raw.first(prefix);
            return MarkdownBlock::TaskListItem{
                .indent = nestingLevel(leadingSpaceCount(raw)),
                .checked = marker.contains(u'x') || marker.contains(u'X'),
                .content = raw.sliced(prefix).toString(),
            };
        }
        if (raw.startsWith(u"- ") || raw.startsWith(u"* ")) {
            ++i;
            return MarkdownBlock::ListItem{.indent = 0, .ordered = false, .number = 0, .content = raw.sliced(2).toString()};
        }
        if (const qsizetype prefix = indentedBulletPrefix(raw)) {
            ++i;
            const QStringView marker = raw.first(prefix);
            return MarkdownBlock::ListItem{
                .indent = nestingLevel(std::count(marker.begin(), marker.end(), u' ')),
                .ordered = false,
                .number = 0,
                .content = raw.sliced(prefix).toString(),
            };
        }
        if (const qsizetype prefix = numberedItemPrefix(raw)) {
            ++i;
            return MarkdownBlock::ListItem{
                .indent = nestingLevel(leadingSpaceCount(raw)),
                .ordered = true,
                .number = itemNumber(raw.first(prefix)),
                .content = raw.sliced(prefix).toString(),
            };
        }
        if (!trimmed.isEmpty()) {
            return paragraph(i);
        }
        ++i;
        return std::nullopt;
    }

    MarkdownBlock fence(qsizetype& i, QString language) {
        QList<QStringView> code;
        for (qsizetype j = i + 1; hasLine(j); ++j) {
            const QStringView l = line(j);
            if (l.startsWith(kFence)) {
                i = j + 1;
                return MarkdownBlock::CodeBlock{.language = std::move(language), .code = joined(code, u'\n')};
            }
            code.append(l);
        }
        i = count();
        return MarkdownBlock::StreamingCodeBlock{.language = std::move(language), .code = joined(code, u'\n')};
    }

    MarkdownBlock disclosure(qsizetype& i, bool isOpen) {
        ++i;
        QString summary = QStringLiteral("Details");
        if (hasLine(i)) {
            const QStringView next = trimmedHorizontal(line(i));
            if (startsWithLower(next, u"<summary")) {
                QString cleaned = next.toString();
                cleaned.remove(QStringLiteral("<summary>"), Qt::CaseInsensitive);
                cleaned.remove(QStringLiteral("</summary>"), Qt::CaseInsensitive);
                summary = trimmedHorizontal(cleaned).toString();
                ++i;
            }
        }
        QList<QStringView> content;
        while (hasLine(i)) {
            const QStringView l = line(i++);
            if (startsWithLower(trimmedHorizontal(l), u"</details")) {
                break;
            }
            content.append(l);
        }
        return MarkdownBlock::CollapsibleSection{
            .summary = std::move(summary), .content = joined(content, u'\n'), .isOpen = isOpen};
    }

    static bool isQuoteLine(QStringView raw) { return raw.startsWith(u"> ") || raw == u">"; }

    MarkdownBlock quote(qsizetype& i) {
        QList<QStringView> pieces;
        for (; hasLine(i); ++i) {
            const QStringView l = line(i);
            if (!isQuoteLine(l)) {
                break;
            }
            pieces.append(l.size() > 1 ? l.sliced(2) : QStringView());
        }
        return MarkdownBlock::Blockquote{.text = joined(pieces, u' ')};
    }

    // A line with a pipe over a line with a pipe and a hyphen.
    bool startsTable(qsizetype index) {
        if (!line(index).contains(u'|') || !hasLine(index + 1)) {
            return false;
        }
        const QStringView next = line(index + 1);
        return next.contains(u'|') && next.contains(u'-');
    }

    std::optional<MarkdownBlock> table(qsizetype& i) {
        if (!startsTable(i)) {
            return std::nullopt;
        }
        QStringList headers = MarkdownBlockParser::parsePipeLine(line(i));
        if (headers.size() < 2) {
            return std::nullopt;
        }
        QList<QStringList> rows;
        qsizetype j = i + 2;
        for (; hasLine(j); ++j) {
            const QStringView l = line(j);
            if (!l.contains(u'|')) {
                break;
            }
            rows.append(MarkdownBlockParser::parsePipeLine(l));
        }
        i = j;
        return MarkdownBlock::Table{.headers = std::move(headers), .rows = std::move(rows)};
    }

    bool endsParagraph(qsizetype index) {
        const QStringView raw = line(index);
        const QStringView trimmed = trimmedHorizontal(raw);
        return trimmed.isEmpty() || raw.startsWith(kFence) || raw.startsWith(u'#') || raw.startsWith(u"- ") ||
               raw.startsWith(u"* ") || raw.startsWith(u"> ") || isRule(trimmed) || numberedItemPrefix(raw) > 0 ||
               indentedBulletPrefix(raw) > 0 || startsTable(index);
    }

    MarkdownBlock paragraph(qsizetype& i) {
        QList<QStringView> lines{line(i)};
        for (++i; hasLine(i) && !endsParagraph(i); ++i) {
            lines.append(line(i));
        }
        return MarkdownBlock::Paragraph{.text = joined(lines, u' ')};
    }

    QStringView text_;
    std::vector<Line> lines_;
    qsizetype reach_;
};

// Where the last line of `text` begins.
qsizetype lastLineStart(QStringView text) {
    for (qsizetype i = text.size() - 1; i >= 0; --i) {
        if (text[i] == u'\n' && (i == 0 || text[i - 1] != u'\r')) {
            return i + 1;
        }
    }
    return 0;
}

} // namespace

namespace MarkdownBlockParser {

MarkdownBlocks parseBlocks(QStringView text) {
    return parse(text).blocks;
}

MarkdownParse parse(QStringView text) {
    return BlockScanner(text, 0, 0).run();
}

MarkdownContinuation continueParse(const MarkdownParse& previous, QStringView previousText, QStringView text) {
    if (!text.startsWith(previousText) || previous.blocks.size() != previous.spans.size()) {
        return {.parse = parse(text), .keptBlockCount = 0};
    }
    // Reaches only grow from block to block, so the kept blocks are a prefix.
    const qsizetype growing = lastLineStart(previousText);
    qsizetype kept = previous.spans.size();
    while (kept > 0 && previous.spans[kept - 1].reachEnd >= growing) {
        --kept;
    }
    const qsizetype resume = kept > 0 ? previous.spans[kept - 1].end : 0;
    const qsizetype reach = kept > 0 ? previous.spans[kept - 1].reachEnd : 0;
    MarkdownParse tail = BlockScanner(text, resume, reach).run();

    MarkdownContinuation result{.parse = {}, .keptBlockCount = kept};
    result.parse.blocks = previous.blocks.first(kept);
    result.parse.spans = previous.spans.first(kept);
    result.parse.blocks.append(std::move(tail.blocks));
    result.parse.spans.append(std::move(tail.spans));
    return result;
}

QStringList parsePipeLine(QStringView line) {
    QStringView body = trimmedHorizontal(line);
    if (body.startsWith(u'|')) {
        body = body.sliced(1);
    }
    if (body.endsWith(u'|')) {
        body.chop(1);
    }
    QStringList cells;
    for (const QStringView piece : body.split(u'|')) {
        cells.append(trimmedHorizontal(piece).toString());
    }
    return cells;
}

} // namespace MarkdownBlockParser

} // namespace tolva
