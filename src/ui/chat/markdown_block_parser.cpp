#include "ui/chat/markdown_block_parser.h"

#include <QChar>
#include <algorithm>
#include <charconv>
#include <deque>
#include <limits>
#include <span>
#include <vector>

namespace tolva {

namespace {

// Where a tab in an indent reaches: the next multiple of four columns.
constexpr int kTabStop = 4;
// A fence, a quote marker or a list marker may stand this far in.
constexpr int kMaximumMarkerIndent = 3;
// More spaces than this after a list marker are not part of the marker.
constexpr int kMaximumMarkerGap = 4;
// Quotes and items nested deeper than this read as text: a line of thousands
// of "> " must not recurse once per marker.
constexpr int kMaximumContainerDepth = 16;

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

QStringView trimmedEnd(QStringView s) {
    qsizetype end = s.size();
    while (end > 0 && isHorizontalSpace(s[end - 1])) {
        --end;
    }
    return s.first(end);
}

bool isBlank(QStringView line) {
    return trimmedHorizontal(line).isEmpty();
}

// The spaces and tabs a line begins with, in columns and in characters.
struct Indent {
    int columns = 0;
    qsizetype length = 0;
};

Indent leadingIndent(QStringView line, int fromColumn = 0) {
    Indent indent{.columns = fromColumn, .length = 0};
    for (; indent.length < line.size(); ++indent.length) {
        const QChar c = line[indent.length];
        if (c == u' ') {
            ++indent.columns;
        } else if (c == u'\t') {
            indent.columns += kTabStop - indent.columns % kTabStop;
        } else {
            break;
        }
    }
    indent.columns -= fromColumn;
    return indent;
}

bool takeWhitespace(QStringView s, qsizetype& pos) {
    if (pos >= s.size() || !s[pos].isSpace()) {
        return false;
    }
    ++pos;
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

// Three or more of one of "-", "*", "_", spaces and tabs allowed between them.
bool isRule(QStringView trimmed) {
    if (trimmed.isEmpty() || !QStringView(u"-*_").contains(trimmed.front())) {
        return false;
    }
    int marks = 0;
    for (const QChar c : trimmed) {
        if (c == trimmed.front()) {
            ++marks;
        } else if (!isHorizontalSpace(c)) {
            return false;
        }
    }
    return marks >= 3;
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

// The length of the prefix "<ws>*<digit>+[.)]<ws>", or 0.
qsizetype numberedItemPrefix(QStringView line) {
    qsizetype pos = 0;
    skipWhitespace(line, pos);
    if (!takeDigit(line, pos)) {
        return 0;
    }
    while (takeDigit(line, pos)) {
    }
    if (!takeAnyOf(line, pos, u".)") || !takeWhitespace(line, pos)) {
        return 0;
    }
    return pos;
}

// The number written before the period or parenthesis; 1 when it is not a
// number of ASCII digits that fits.
qint64 itemNumber(QStringView prefix) {
    QStringView digits = trimmedHorizontal(prefix);
    digits.chop(1); // the delimiter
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
    return trimmed.startsWith(u'<') && trimmed.startsWith(lowerPrefix, Qt::CaseInsensitive);
}

// The heading's text without a closing run of hashes ("## Title ##") and
// without trailing spaces; "C#" keeps its hash.
QStringView headingText(QStringView afterMarker) {
    QStringView text = trimmedEnd(afterMarker);
    qsizetype hashes = text.size();
    while (hashes > 0 && text[hashes - 1] == u'#') {
        --hashes;
    }
    if (hashes < text.size() && (hashes == 0 || isHorizontalSpace(text[hashes - 1]))) {
        text = trimmedEnd(text.first(hashes));
    }
    return text;
}

template<typename Pieces> QString joined(const Pieces& pieces, QChar separator) {
    qsizetype size = pieces.empty() ? 0 : static_cast<qsizetype>(pieces.size()) - 1;
    for (const QStringView piece : pieces) {
        size += piece.size();
    }
    QString result;
    result.reserve(size);
    bool first = true;
    for (const QStringView piece : pieces) {
        if (!first) {
            result.append(separator);
        }
        first = false;
        result.append(piece);
    }
    return result;
}

// An opening fence: up to three columns in, then three or more backticks or
// tildes; a backtick fence's info string holds no backtick.
struct Fence {
    QChar mark;
    qsizetype length = 0;
    int indent = 0;
    QString language;
};

std::optional<Fence> openingFence(QStringView line) {
    const Indent indent = leadingIndent(line);
    if (indent.columns > kMaximumMarkerIndent || indent.length >= line.size()) {
        return std::nullopt;
    }
    const QChar mark = line[indent.length];
    if (mark != u'`' && mark != u'~') {
        return std::nullopt;
    }
    qsizetype end = indent.length;
    while (end < line.size() && line[end] == mark) {
        ++end;
    }
    const qsizetype length = end - indent.length;
    const QStringView info = line.sliced(end);
    if (length < 3 || (mark == u'`' && info.contains(u'`'))) {
        return std::nullopt;
    }
    return Fence{.mark = mark,
                 .length = length,
                 .indent = indent.columns,
                 .language = trimmedHorizontal(info).toString()};
}

bool closesFence(QStringView line, const Fence& fence) {
    const Indent indent = leadingIndent(line);
    if (indent.columns > kMaximumMarkerIndent) {
        return false;
    }
    qsizetype end = indent.length;
    while (end < line.size() && line[end] == fence.mark) {
        ++end;
    }
    return end - indent.length >= fence.length && trimmedHorizontal(line.sliced(end)).isEmpty();
}

bool isQuoteLine(QStringView raw) {
    return raw.startsWith(u"> ") || raw == u">";
}

// Text that a container's lines need beyond views of the source: lines whose
// indent ended inside a tab. Kept for one parse.
class LineStore {
public:
    QStringView keep(QString text) { return kept_.emplace_back(std::move(text)); }

    // `line` without its first `columns` columns of indent (fewer when it has
    // less); a tab that reaches past them leaves its remaining columns as spaces.
    QStringView withoutIndent(QStringView line, int columns, int fromColumn = 0) {
        int column = fromColumn;
        const int target = fromColumn + columns;
        qsizetype i = 0;
        while (i < line.size() && column < target) {
            if (line[i] == u' ') {
                ++column;
            } else if (line[i] == u'\t') {
                const int next = column + kTabStop - column % kTabStop;
                if (next > target) {
                    return keep(QString(next - target, u' ').append(line.sliced(i + 1)));
                }
                column = next;
            } else {
                break;
            }
            ++i;
        }
        return line.sliced(i);
    }

private:
    std::deque<QString> kept_;
};

// The main loop over the lines of one container: the whole text, or what a
// quote or list item holds with its markers and indent removed. Every read of a
// line, and every question whether a line exists, moves the reach, so that the
// text's own blocks can say exactly which lines they depended on.
class BlockScanner {
public:
    // `reachesTextEnd`: the container runs to the end of the text, so a fence
    // still open at its end is still streaming; a fence that its container
    // closes first is finished code. `itemLevel` counts the list items around.
    BlockScanner(LineStore& store, std::span<const QStringView> lines, bool reachesTextEnd, int depth,
                 int itemLevel)
        : store_(store), lines_(lines), reachesTextEnd_(reachesTextEnd), depth_(depth),
          itemLevel_(itemLevel) {}

    // Calls `sink(block, firstLine, nextLine)` for every block in order.
    template<typename Sink> void run(Sink&& sink) {
        qsizetype i = 0;
        while (i < count()) {
            const qsizetype first = i;
            std::optional<MarkdownBlock> block = scanBlock(i);
            if (block) {
                sink(std::move(*block), first, i);
            }
        }
    }

    MarkdownBlocks blocks() {
        MarkdownBlocks result;
        run([&](MarkdownBlock&& block, qsizetype, qsizetype) { result.append(std::move(block)); });
        return result;
    }

    // The furthest line read, or count() once a line past the last was asked for.
    qsizetype reach() const { return reach_; }

private:
    qsizetype count() const { return static_cast<qsizetype>(lines_.size()); }

    bool hasLine(qsizetype index) {
        if (index >= count()) {
            reach_ = std::max(reach_, count());
            return false;
        }
        return true;
    }

    QStringView line(qsizetype index) {
        reach_ = std::max(reach_, index);
        return lines_[index];
    }

    bool nests() const { return depth_ < kMaximumContainerDepth; }

    // Consumes the lines of one construct starting at `i`; none for a blank line.
    std::optional<MarkdownBlock> scanBlock(qsizetype& i) {
        const QStringView raw = line(i);
        const QStringView trimmed = trimmedHorizontal(raw);

        if (std::optional<Fence> opener = openingFence(raw)) {
            return fence(i, std::move(*opener));
        }
        if (startsWithLower(trimmed, u"<details")) {
            return disclosure(i, trimmed.contains(u"open", Qt::CaseInsensitive));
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
                    return MarkdownBlock::Header{.level = level,
                                                 .text = headingText(raw.sliced(level + 1)).toString()};
                }
            }
        }
        if (nests() && isQuoteLine(raw)) {
            return quote(i);
        }
        if (std::optional<MarkdownBlock> table = this->table(i)) {
            return table;
        }
        if (std::optional<MarkdownBlock::Image> image = wholeLineImage(trimmed)) {
            ++i;
            return *image;
        }
        if (nests()) {
            if (std::optional<MarkdownBlock> item = listItem(i)) {
                return item;
            }
        }
        if (!trimmed.isEmpty()) {
            return paragraph(i);
        }
        ++i;
        return std::nullopt;
    }

    MarkdownBlock fence(qsizetype& i, Fence opener) {
        std::vector<QStringView> code;
        for (qsizetype j = i + 1; hasLine(j); ++j) {
            const QStringView l = line(j);
            if (closesFence(l, opener)) {
                i = j + 1;
                return MarkdownBlock::CodeBlock{.language = std::move(opener.language),
                                                .code = joined(code, u'\n')};
            }
            code.push_back(store_.withoutIndent(l, opener.indent));
        }
        i = count();
        QString text = joined(code, u'\n');
        if (!reachesTextEnd_) {
            return MarkdownBlock::CodeBlock{.language = std::move(opener.language), .code = std::move(text)};
        }
        return MarkdownBlock::StreamingCodeBlock{.language = std::move(opener.language),
                                                 .code = std::move(text)};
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
        std::vector<QStringView> content;
        while (hasLine(i)) {
            const QStringView l = line(i++);
            if (startsWithLower(trimmedHorizontal(l), u"</details")) {
                break;
            }
            content.push_back(l);
        }
        return MarkdownBlock::CollapsibleSection{
            .summary = std::move(summary), .content = joined(content, u'\n'), .isOpen = isOpen};
    }

    // The blocks of a container's lines, parsed as a text of their own.
    MarkdownBlocks inner(const std::vector<QStringView>& lines, bool reachesTextEnd, int itemLevel) {
        return BlockScanner(store_, lines, reachesTextEnd_ && reachesTextEnd, depth_ + 1, itemLevel).blocks();
    }

    // A container's first paragraph as its text, the rest as its children.
    static std::pair<QString, MarkdownChildren> splitLead(MarkdownBlocks blocks) {
        QString lead;
        if (!blocks.isEmpty()) {
            if (const auto* paragraph = blocks.front().get<MarkdownBlock::Paragraph>()) {
                lead = paragraph->text;
                blocks.removeFirst();
            }
        }
        return {std::move(lead), MarkdownChildren(std::move(blocks))};
    }

    MarkdownBlock quote(qsizetype& i) {
        std::vector<QStringView> quoted;
        for (; hasLine(i); ++i) {
            const QStringView l = line(i);
            if (!isQuoteLine(l)) {
                break;
            }
            quoted.push_back(l.size() > 1 ? l.sliced(2) : QStringView());
        }
        auto [text, children] = splitLead(inner(quoted, i >= count(), itemLevel_));
        return MarkdownBlock::Blockquote{.text = std::move(text), .children = std::move(children)};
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

    // The first line of a list item: its marker, where its text begins and
    // how far later lines must be indented to belong to it.
    struct ItemStart {
        enum class Kind { bullet, ordered, task } kind = Kind::bullet;
        int level = 0;
        qint64 number = 0;
        bool checked = false;
        QStringView firstLine;
        int contentIndent = 0;
    };

    std::optional<ItemStart> itemStart(QStringView raw) const {
        const Indent indent = leadingIndent(raw);
        if (indent.length >= raw.size()) {
            return std::nullopt;
        }
        ItemStart start;
        qsizetype markerEnd = 0;
        if (const qsizetype prefix = taskItemPrefix(raw)) {
            start.kind = ItemStart::Kind::task;
            start.level = nestingLevel(leadingSpaceCount(raw));
            const QStringView marker = raw.first(prefix);
            start.checked = marker.contains(u'x') || marker.contains(u'X');
            markerEnd = indent.length + 1;
        } else if (raw.startsWith(u"- ") || raw.startsWith(u"* ")) {
            markerEnd = 1;
        } else if (const qsizetype prefix = indentedBulletPrefix(raw)) {
            const QStringView marker = raw.first(prefix);
            start.level = nestingLevel(std::count(marker.begin(), marker.end(), u' '));
            markerEnd = indent.length + 1;
        } else if (const qsizetype prefix = numberedItemPrefix(raw)) {
            start.kind = ItemStart::Kind::ordered;
            start.level = nestingLevel(leadingSpaceCount(raw));
            start.number = itemNumber(raw.first(prefix));
            markerEnd = prefix - 1;
        } else {
            return std::nullopt;
        }
        // The marker's columns, then the gap after it: one to four columns of
        // it belong to the marker, and later lines line up with the text.
        const int markerColumns = indent.columns + static_cast<int>(markerEnd - indent.length);
        const QStringView afterMarker = raw.sliced(markerEnd);
        const Indent gap = leadingIndent(afterMarker, markerColumns);
        if (gap.length == afterMarker.size() || gap.columns > kMaximumMarkerGap) {
            start.contentIndent = markerColumns + 1;
        } else {
            start.contentIndent = markerColumns + gap.columns;
        }
        start.firstLine = start.kind == ItemStart::Kind::task ? raw.sliced(taskItemPrefix(raw))
                                                              : afterMarker.sliced(gap.length);
        return start;
    }

    std::optional<MarkdownBlock> listItem(qsizetype& i) {
        const std::optional<ItemStart> start = itemStart(line(i));
        if (!start) {
            return std::nullopt;
        }
        std::vector<QStringView> lines{start->firstLine};
        const bool startsEmpty = isBlank(start->firstLine);
        qsizetype last = i;
        qsizetype j = i + 1;
        for (; hasLine(j); ++j) {
            const QStringView l = line(j);
            if (isBlank(l)) {
                // An item may begin with at most one blank line.
                if (startsEmpty && j == i + 1) {
                    break;
                }
                continue;
            }
            if (leadingIndent(l).columns < start->contentIndent) {
                break;
            }
            for (qsizetype k = last + 1; k <= j; ++k) {
                lines.push_back(store_.withoutIndent(lines_[k], start->contentIndent));
            }
            last = j;
        }
        const bool reachesEnd = !hasLine(j);
        i = last + 1;

        const int level = itemLevel_ + start->level;
        auto [content, children] = splitLead(inner(lines, reachesEnd, level + 1));
        if (start->kind == ItemStart::Kind::task) {
            return MarkdownBlock::TaskListItem{.indent = level,
                                               .checked = start->checked,
                                               .content = std::move(content),
                                               .children = std::move(children)};
        }
        return MarkdownBlock::ListItem{
            .indent = level,
            .ordered = start->kind == ItemStart::Kind::ordered,
            .number = start->number,
            .content = std::move(content),
            .children = std::move(children),
        };
    }

    bool endsParagraph(qsizetype index) {
        const QStringView raw = line(index);
        const QStringView trimmed = trimmedHorizontal(raw);
        return trimmed.isEmpty() || openingFence(raw) || raw.startsWith(u'#') || raw.startsWith(u"- ") ||
               raw.startsWith(u"* ") || raw.startsWith(u"> ") || isRule(trimmed) ||
               numberedItemPrefix(raw) > 0 || indentedBulletPrefix(raw) > 0 || startsTable(index);
    }

    MarkdownBlock paragraph(qsizetype& i) {
        std::vector<QStringView> lines{line(i)};
        for (++i; hasLine(i) && !endsParagraph(i); ++i) {
            lines.push_back(line(i));
        }
        return MarkdownBlock::Paragraph{.text = joined(lines, u' ')};
    }

    LineStore& store_;
    std::span<const QStringView> lines_;
    bool reachesTextEnd_;
    int depth_;
    int itemLevel_;
    qsizetype reach_ = 0;
};

bool isLineBreak(QChar c) {
    return c == u'\n' || c == u'\r';
}

// The text's lines from `offset` on, split at LF, CR LF and a lone CR, and
// where each begins.
struct TextLines {
    std::vector<QStringView> lines;
    std::vector<qsizetype> starts;
};

TextLines splitLines(QStringView text, qsizetype offset) {
    TextLines result;
    qsizetype start = offset;
    for (qsizetype i = offset; i < text.size(); ++i) {
        if (!isLineBreak(text[i])) {
            continue;
        }
        result.lines.push_back(text.sliced(start, i - start));
        result.starts.push_back(start);
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            ++i;
        }
        start = i + 1;
    }
    result.lines.push_back(text.sliced(start));
    result.starts.push_back(start);
    return result;
}

// The blocks of `text` from `offset` on, with their spans; no reach is less
// than `initialReach`.
MarkdownParse parseFrom(QStringView text, qsizetype offset, qsizetype initialReach) {
    const TextLines split = splitLines(text, offset);
    const auto count = static_cast<qsizetype>(split.lines.size());
    const auto startOf = [&](qsizetype index) { return index < count ? split.starts[index] : text.size(); };
    LineStore store;
    BlockScanner scanner(store, split.lines, true, 0, 0);
    MarkdownParse result;
    qsizetype reach = initialReach;
    scanner.run([&](MarkdownBlock&& block, qsizetype first, qsizetype next) {
        const qsizetype read = scanner.reach();
        const qsizetype readEnd =
            read >= count ? text.size() + 1 : split.starts[read] + split.lines[read].size();
        reach = std::max(reach, readEnd);
        result.blocks.append(std::move(block));
        result.spans.append({.start = split.starts[first], .end = startOf(next), .reachEnd = reach});
    });
    return result;
}

// Where the last line of `text` begins. A text that ends in a carriage return
// may still get the line feed of a CR LF, which would move the line break:
// its last line counts as the one before that return.
qsizetype lastLineStart(QStringView text) {
    if (text.endsWith(u'\r')) {
        text.chop(1);
    }
    for (qsizetype i = text.size() - 1; i >= 0; --i) {
        if (isLineBreak(text[i])) {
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
    return parseFrom(text, 0, 0);
}

MarkdownResumePoint resumePoint(const MarkdownParse& previous, QStringView previousText) {
    // Reaches only grow from block to block, so the kept blocks are a prefix.
    const qsizetype growing = lastLineStart(previousText);
    qsizetype kept = previous.spans.size();
    while (kept > 0 && previous.spans[kept - 1].reachEnd >= growing) {
        --kept;
    }
    return {.keptBlockCount = kept,
            .offset = kept > 0 ? previous.spans[kept - 1].end : 0,
            .reach = kept > 0 ? previous.spans[kept - 1].reachEnd : 0};
}

MarkdownContinuation continueParse(const MarkdownParse& previous, QStringView previousText,
                                   QStringView text) {
    if (!text.startsWith(previousText) || previous.blocks.size() != previous.spans.size()) {
        return {.parse = parse(text), .keptBlockCount = 0};
    }
    return continueFrom(previous, resumePoint(previous, previousText), text);
}

MarkdownContinuation continueFrom(MarkdownParse previous, const MarkdownResumePoint& resume,
                                  QStringView text) {
    MarkdownParse tail = parseFrom(text, resume.offset, resume.reach);
    MarkdownContinuation result{.parse = std::move(previous), .keptBlockCount = resume.keptBlockCount};
    const qsizetype kept = resume.keptBlockCount;
    result.parse.blocks.remove(kept, result.parse.blocks.size() - kept);
    result.parse.spans.remove(kept, result.parse.spans.size() - kept);
    result.parse.blocks.append(std::move(tail.blocks));
    result.parse.spans.append(std::move(tail.spans));
    return result;
}

qsizetype settledLength(QStringView text) {
    qsizetype start = text.size();
    while (start > 0 && !isLineBreak(text[start - 1])) {
        --start;
    }
    const QStringView line = trimmedHorizontal(text.sliced(start));
    if (line.isEmpty()) {
        return text.size();
    }
    const auto runOf = [&line](QChar mark, qsizetype longest) {
        return line.size() <= longest &&
               std::all_of(line.begin(), line.end(), [mark](QChar c) { return c == mark; });
    };
    if (runOf(u'#', 6) || runOf(u'-', 2) || runOf(u'*', 2) || runOf(u'`', 2) || runOf(u'~', 2)) {
        return start;
    }
    qsizetype pos = 0;
    int digits = 0;
    while (digits < 10 && takeDigit(line, pos)) {
        ++digits;
    }
    if (digits > 0 && digits < 10 &&
        (pos == line.size() || (pos + 1 == line.size() && QStringView(u".)").contains(line[pos])))) {
        return start;
    }
    return text.size();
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
