// Answers in the shapes models write them (tests/fixtures/markdown_answers),
// parsed here and by the reference renderer cmark-gfm, whose XML gives the
// block tree to compare: kinds, nesting, code text and language.
#include "markdown_parse_support.h"
#include "support/event_wait.h"
#include "support/fixtures.h"
#include "ui/chat/markdown_block_parser.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QXmlStreamReader>
#include <gtest/gtest.h>
#include <map>

namespace tolva {

namespace {

using namespace Qt::StringLiterals;
using Block = MarkdownBlock;

QString answersFolder() {
    return test::fixturePath(u"markdown_answers"_s);
}

QStringList answerNames() {
    QStringList names;
    // Sorted by name, so that the answers run in the same order each time. `chopped(3)` takes off
    // the ".md" that `answerPath` puts back.
    for (const QString& file : QDir(answersFolder()).entryList({u"*.md"_s}, QDir::Files, QDir::Name)) {
        names.append(file.chopped(3));
    }
    return names;
}

QString answerPath(const QString& name) {
    return answersFolder() + u'/' + name + u".md"_s;
}

QString answerText(const QString& name) {
    QFile file(answerPath(name));
    // An `ASSERT_` macro cannot be used in a function that returns a value, so a file that does
    // not open is recorded as a failure and read as empty text. The file is opened without the
    // text flag, which keeps CR and CR LF line ends as they are stored.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return QString::fromUtf8(file.readAll());
}

// Code as one readable line.
QString escaped(QString code) {
    // Backslashes go first: done later, this step would double the ones written for line breaks
    // and tabs. Escaping them also keeps a real line break apart from a backslash and an n in the
    // code.
    return code.replace(u'\\', u"\\\\"_s)
        .replace(u'\n', u"\\n"_s)
        .replace(u'\r', u"\\r"_s)
        .replace(u'\t', u"\\t"_s);
}

// The block tree as lines, two spaces deeper per level of nesting. Lists are
// not nodes of their own: the parser has items, the reference has lists of
// items, and an item says whether it is numbered.
void outline(const MarkdownBlocks& blocks, int depth, QStringList& out);

void outlineContainer(const QString& head, const QString& lead, const MarkdownChildren& children, int depth,
                      QStringList& out) {
    out.append(QString(depth * 2, u' ') + head);
    // The parser keeps the first text of an item or quote in a field of the block, where the
    // reference has a paragraph node inside the container. The extra "p" line, one level deeper,
    // makes the two outlines agree; a container without such text gets none.
    if (!lead.isEmpty()) {
        out.append(QString((depth + 1) * 2, u' ') + u"p"_s);
    }
    outline(children.blocks(), depth + 1, out);
}

void outline(const MarkdownBlocks& blocks, int depth, QStringList& out) {
    const QString pad(depth * 2, u' ');
    for (const Block& block : blocks) {
        if (const auto* code = block.get<Block::CodeBlock>()) {
            out.append(pad + u"code "_s + code->language + u": "_s + escaped(code->code));
        } else if (const auto* open = block.get<Block::StreamingCodeBlock>()) {
            // Written just like a finished block, since the reference has no notion of a fence
            // that is still open.
            out.append(pad + u"code "_s + open->language + u": "_s + escaped(open->code));
        } else if (block.get<Block::Paragraph>() || block.get<Block::Image>()) {
            // An image block counts as a paragraph because in the reference an image is inline
            // content of one.
            out.append(pad + u"p"_s);
        } else if (const auto* header = block.get<Block::Header>()) {
            out.append(pad + u"h%1 "_s.arg(header->level) + header->text);
        } else if (const auto* item = block.get<Block::ListItem>()) {
            outlineContainer(item->ordered ? u"ordered item"_s : u"item"_s, item->content, item->children,
                             depth, out);
        } else if (const auto* task = block.get<Block::TaskListItem>()) {
            outlineContainer(task->checked ? u"task [x]"_s : u"task [ ]"_s, task->content, task->children,
                             depth, out);
        } else if (const auto* quote = block.get<Block::Blockquote>()) {
            outlineContainer(u"quote"_s, quote->text, quote->children, depth, out);
        } else if (const auto* table = block.get<Block::Table>()) {
            // Columns by body rows, without the header row: two headers over three rows give
            // "table 2x3".
            out.append(pad + u"table %1x%2"_s.arg(table->headers.size()).arg(table->rows.size()));
        } else if (block.get<Block::HorizontalRule>()) {
            out.append(pad + u"hr"_s);
        } else if (const auto* section = block.get<Block::CollapsibleSection>()) {
            // Only the summary is listed; the markdown inside the section stays a string here and
            // is not outlined.
            out.append(pad + u"section "_s + section->summary);
        }
    }
}

QString ourOutline(const QString& text) {
    QStringList out;
    outline(MarkdownBlockParser::parseBlocks(text), 0, out);
    return out.join(u'\n');
}

// Text nodes of a heading, joined: its text as the reference reads it.
QString inlineText(QXmlStreamReader& xml) {
    QString text;
    while (xml.readNext() != QXmlStreamReader::EndDocument) {
        // Stops with the reader on the heading's own end tag, where the loop in
        // `referenceChildren` can go on to the next sibling. Text inside nested inline elements is
        // gathered on the way, without their tags.
        if (xml.isEndElement() && xml.name() == u"heading") {
            break;
        }
        if (xml.isCharacters() && !xml.isWhitespace()) {
            text += xml.text();
        }
    }
    return text;
}

// Writes the children of the element the reader stands in, in the line format of `outline`.
// `readNextStartElement` returns false at the parent's end tag, so every branch has to read its
// element to the end; one that stopped early would make the loop end at the wrong level.
void referenceChildren(QXmlStreamReader& xml, int depth, QStringList& out, bool orderedList = false) {
    const QString pad(depth * 2, u' ');
    while (xml.readNextStartElement()) {
        // A view into the reader's data, to be used only before the reader moves on. The
        // attributes are a copy and stay usable.
        const QStringView name = xml.name();
        const QXmlStreamAttributes attributes = xml.attributes();
        if (name == u"list") {
            // A list adds no line and no depth, and only hands its type down to its items. An
            // item's own children are read with the default again, so a bullet list inside a
            // numbered one is not taken for numbered.
            referenceChildren(xml, depth, out, attributes.value(u"type"_s) == u"ordered");
        } else if (name == u"item") {
            out.append(pad + (orderedList ? u"ordered item"_s : u"item"_s));
            referenceChildren(xml, depth + 1, out);
        } else if (name == u"tasklist") {
            out.append(pad + (attributes.value(u"completed"_s) == u"true" ? u"task [x]"_s : u"task [ ]"_s));
            referenceChildren(xml, depth + 1, out);
        } else if (name == u"block_quote") {
            out.append(pad + u"quote"_s);
            referenceChildren(xml, depth + 1, out);
        } else if (name == u"code_block") {
            const QString info = attributes.value(u"info"_s).toString();
            QString code = xml.readElementText();
            // The reference ends the code with the line break of its last line, which the parser's
            // finished blocks leave out. Just one is removed, so an empty last line still counts:
            // "a\n\n" becomes "a\n".
            if (code.endsWith(u'\n')) {
                code.chop(1);
            }
            out.append(pad + u"code "_s + info + u": "_s + escaped(code));
        } else if (name == u"heading") {
            out.append(pad + u"h"_s + attributes.value(u"level"_s).toString() + u' ' + inlineText(xml));
        } else if (name == u"table") {
            qsizetype columns = 0;
            qsizetype rows = 0;
            // Only the header's cells are counted as columns; every other child of the table is
            // one row, skipped whole. Both loops end on the end tag of the element they walk.
            while (xml.readNextStartElement()) {
                if (xml.name() == u"table_header") {
                    while (xml.readNextStartElement()) {
                        ++columns;
                        xml.skipCurrentElement();
                    }
                } else {
                    ++rows;
                    xml.skipCurrentElement();
                }
            }
            out.append(pad + u"table %1x%2"_s.arg(columns).arg(rows));
        } else {
            const QHash<QString, QString> simple{
                {u"paragraph"_s, u"p"_s}, {u"thematic_break"_s, u"hr"_s}, {u"html_block"_s, u"html"_s}};
            // A kind without a name here is written as "unknown" with its element name, so it
            // shows up in the comparison instead of vanishing. What a paragraph holds is skipped,
            // since only the block structure is compared.
            out.append(pad + simple.value(name.toString(), u"unknown "_s + name.toString()));
            xml.skipCurrentElement();
        }
    }
}

// What cmark-gfm, with the table and task-list extensions, makes of the file.
QString referenceOutline(const QString& path) {
    QProcess cmark;
    cmark.start(u"cmark-gfm"_s, {u"--to"_s, u"xml"_s, u"-e"_s, u"table"_s, u"-e"_s, u"tasklist"_s, path});
    // Covers a program that could not be started, one that outlasts the bound and one that reports
    // an error. The empty outline is returned only after the failure has been recorded.
    if (!cmark.waitForFinished(test::hangBoundMs()) || cmark.exitCode() != 0) {
        ADD_FAILURE() << "cmark-gfm did not run (scripts/setup installs it): "
                      << cmark.errorString().toStdString();
        return {};
    }
    QXmlStreamReader xml(cmark.readAllStandardOutput());
    QStringList out;
    if (xml.readNextStartElement() && xml.name() == u"document") {
        referenceChildren(xml, 0, out);
    }
    // Checked after the walk, because a broken document shows itself only while it is being read.
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return out.join(u'\n');
}

// Where this parser and the reference part ways on purpose, the one place
// that lists them: the answer, what the parser makes of it, and why.
struct Difference {
    // The whole outline as `ourOutline` gives it. In the entries below, "\n" parts two outline
    // lines, while "\\n" is a line break inside code as `escaped` writes it.
    QString ours;
    const char* reason;
};

const std::map<QString, Difference>& deliberateDifferences() {
    // Static, so that every call returns the same map: the iterator from `find` is compared with
    // the `end()` of another call.
    static const std::map<QString, Difference> differences{
        {u"answer-cut-off-in-fence"_s,
         {u"p\ncode bash: #!/bin/bash\\nset -e\\nfor f in *.log; do\\n  gzip \"$f\"\\n"_s,
          "A fence still open at the end of the text is the block still streaming: the empty line after its "
          "last "
          "line break is the line being written, where its cursor stands; the reference closes the block at "
          "the "
          "end of the document without it."}},
        {u"details-section"_s,
         {u"p\nsection Full log\np"_s,
          "A <details> element is a collapsible section of its own, its summary the line's text and its "
          "inside "
          "markdown drawn when it opens; the reference keeps HTML blocks as raw HTML around the code."}},
    };
    return differences;
}

TEST(ReferenceCorpus, HoldsAtLeastFortyAnswersOfTheShapesModelsWrite) {
    const QStringList names = answerNames();
    EXPECT_GE(names.size(), 40);
    // Each shape the corpus stands for, by what its text holds.
    const std::map<std::string, std::function<bool(const QString&)>> shapes{
        {"CR LF line ends", [](const QString& t) { return t.contains(u"\r\n"_s); }},
        {"lone CR line ends", [](const QString& t) { return t.contains(u'\r') && !t.contains(u"\r\n"_s); }},
        {"tilde fence", [](const QString& t) { return t.contains(u"~~~"_s); }},
        {"four-backtick fence", [](const QString& t) { return t.contains(u"````"_s); }},
        {"fence in a quote", [](const QString& t) { return t.contains(u"> ```"_s); }},
        {"fence in a numbered item", [](const QString& t) { return t.contains(u":\n   ```"_s); }},
        {"1) list", [](const QString& t) { return t.contains(u"\n1) "_s); }},
        {"heading with trailing #", [](const QString& t) { return t.contains(u" ##\n"_s); }},
    };
    for (const auto& [shape, holds] : shapes) {
        // Each shape needs just one answer that has it, and the search stops at the first.
        // Removing the last answer of a shape fails here by the shape's name.
        EXPECT_TRUE(std::ranges::any_of(names, [&](const QString& name) { return holds(answerText(name)); }))
            << "no answer with " << shape;
    }
}

TEST(ReferenceCorpus, EveryAnswerHasTheReferenceBlockStructure) {
    for (const QString& name : answerNames()) {
        const QString ours = ourOutline(answerText(name));
        const QString reference = referenceOutline(answerPath(name));
        const auto difference = deliberateDifferences().find(name);
        if (difference != deliberateDifferences().end()) {
            EXPECT_EQ(ours.toStdString(), difference->second.ours.toStdString()) << name.toStdString();
            // An entry has to stay a real difference: once both outlines agree, the test fails
            // until the entry is removed.
            EXPECT_NE(ours, reference) << name.toStdString() << " no longer differs: drop it from the list";
            continue;
        }
        // Compared as standard strings, for which gtest prints a line-by-line diff when they
        // differ.
        EXPECT_EQ(ours.toStdString(), reference.toStdString()) << name.toStdString();
    }
}

using test::isCutPoint;

// The cuts a stream makes where a line's meaning is still open.
enum class Cut { insideCrLf, insideFenceOpener, insideInfoString };

// Names the undecided spot a cut at `at` falls in, or nothing for an ordinary cut. `at` must be at
// least 1, since a start index of -1 makes `lastIndexOf` search from the end of the text.
std::optional<Cut> cutKind(const QString& text, qsizetype at) {
    if (at > 0 && text[at - 1] == u'\r' && at < text.size() && text[at] == u'\n') {
        return Cut::insideCrLf;
    }
    // The later of the two line ends wins, and with neither found -1 + 1 gives 0, the start of the
    // text. In "a\n```" cut at 4 the line starts at 2, `before` is two backticks and the next unit
    // is the third: inside a fence opener.
    const qsizetype lineStart =
        std::max(text.lastIndexOf(u'\n', at - 1), text.lastIndexOf(u'\r', at - 1)) + 1;
    const QStringView before = QStringView(text).sliced(lineStart, at - lineStart).trimmed();
    const QChar next = at < text.size() ? text[at] : QChar();
    // Without the check for empty, a cut right before a fence would count as inside it, because an
    // empty line start equals a run of no backticks.
    if (!before.isEmpty() &&
        (before == QString(before.size(), u'`') || before == QString(before.size(), u'~')) &&
        (next == u'`' || next == u'~')) {
        return Cut::insideFenceOpener;
    }
    // Needs a letter on both sides of the cut: "```c" before "pp" counts, "```" before "cpp" does
    // not. At the end of the text `next` is a null character, which is no letter.
    if ((before.startsWith(u"```") || before.startsWith(u"~~~")) && next.isLetter() &&
        before.back().isLetter()) {
        return Cut::insideInfoString;
    }
    return std::nullopt;
}

TEST(ReferenceCorpus, FedPieceByPieceEveryAnswerEndsInTheBlocksOfTheWholeText) {
    std::map<Cut, int> cuts;
    for (const QString& name : answerNames()) {
        const QString text = answerText(name);
        const MarkdownParse whole = MarkdownBlockParser::parse(text);
        // One character at a time: every cut the corpus has.
        MarkdownParse previous;
        QString previousText;
        for (qsizetype at = 1; at <= text.size(); ++at) {
            // Skips the middle of a surrogate pair; the next prefix then brings both halves at
            // once.
            if (!isCutPoint(text, at)) {
                continue;
            }
            const QString head = text.first(at);
            // Each result is the base of the next step, starting from an empty parse of an empty
            // text, so state carried over wrongly shows at the first prefix where it matters. The
            // assertion ends the test there, as later prefixes build on the same state.
            previous = MarkdownBlockParser::continueParse(previous, previousText, head).parse;
            previousText = head;
            ASSERT_EQ(previous, MarkdownBlockParser::parse(head)) << name.toStdString() << " at " << at;
        }
        EXPECT_EQ(previous, whole) << name.toStdString();
        // Two pieces, cut where a line is still undecided.
        for (qsizetype at = 1; at < text.size(); ++at) {
            // Every kind wants a line feed, a fence character or a letter as the next unit, so
            // these cuts cannot split a surrogate pair and need no `isCutPoint`.
            const std::optional<Cut> kind = cutKind(text, at);
            if (!kind) {
                continue;
            }
            ++cuts[*kind];
            const QString head = text.first(at);
            // Here the base is a direct parse of the head and all the rest arrives in one piece,
            // unlike the chain of single steps above.
            EXPECT_EQ(MarkdownBlockParser::continueParse(MarkdownBlockParser::parse(head), head, text).parse,
                      whole)
                << name.toStdString() << " cut at " << at;
        }
    }
    // Guards the loop above against passing without having tried a kind of cut: a kind the corpus
    // no longer has reads as 0 and fails.
    EXPECT_GT(cuts[Cut::insideCrLf], 0);
    EXPECT_GT(cuts[Cut::insideFenceOpener], 0);
    EXPECT_GT(cuts[Cut::insideInfoString], 0);
}

} // namespace
} // namespace tolva
