#include "markdown_parse_support.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>
#include <random>

namespace tolva {

namespace {

using namespace Qt::StringLiterals;
using Block = MarkdownBlock;
using MarkdownBlockParser::parseBlocks;

Block paragraph(const char16_t* text) {
    return Block::Paragraph{QString::fromUtf16(text)};
}
Block bullet(const char16_t* content, int indent = 0, MarkdownBlocks children = {}) {
    return Block::ListItem{.indent = indent,
                           .ordered = false,
                           .number = 0,
                           .content = QString::fromUtf16(content),
                           .children = MarkdownChildren(std::move(children))};
}
Block numbered(qint64 number, const char16_t* content, int indent = 0) {
    return Block::ListItem{
        .indent = indent, .ordered = true, .number = number, .content = QString::fromUtf16(content)};
}

struct ParseCase {
    const char* name;
    QString text;
    MarkdownBlocks expected;
};

void PrintTo(const ParseCase& c, std::ostream* out) {
    *out << c.name;
}

class BlockParsing : public testing::TestWithParam<ParseCase> {};

TEST_P(BlockParsing, GivesTheExpectedBlocks) {
    EXPECT_EQ(parseBlocks(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BlockParsing,
    testing::Values(
        ParseCase{"empty", u""_s, {}}, ParseCase{"only_blank_lines", u"\n  \n\t\n"_s, {}},
        ParseCase{"open_fence", u"```python\na = 1"_s, {Block::StreamingCodeBlock{u"python"_s, u"a = 1"_s}}},
        ParseCase{"closed_fence", u"``` python \na = 1\n```"_s, {Block::CodeBlock{u"python"_s, u"a = 1"_s}}},
        ParseCase{"bare_fence_at_end", u"text\n\n```"_s, {paragraph(u"text"), Block::StreamingCodeBlock{}}},
        ParseCase{"fence_with_an_info_string_does_not_close",
                  u"```\necho 1\n```bash\nafter"_s,
                  {Block::StreamingCodeBlock{u""_s, u"echo 1\n```bash\nafter"_s}}},
        ParseCase{"fences_up_to_three_spaces_in_lose_that_indent",
                  u"   ```js\n     a\n  b\n  ```\n    ```\nx"_s,
                  {Block::CodeBlock{u"js"_s, u"  a\nb"_s}, paragraph(u"    ``` x")}},
        ParseCase{"tilde_and_long_fences_close_only_on_their_own_kind",
                  u"~~~\n```\n~~\n~~~~\n````md\n```\n````\n"_s,
                  {Block::CodeBlock{u""_s, u"```\n~~"_s}, Block::CodeBlock{u"md"_s, u"```"_s}}},
        ParseCase{"backticks_in_a_backtick_info_string_are_no_fence",
                  u"```a`b\n~~~a`b\nx\n~~~"_s,
                  {paragraph(u"```a`b"), Block::CodeBlock{u"a`b"_s, u"x"_s}}},
        ParseCase{"headings",
                  u"#Title\n\n###### x\n####### x\n##  x\n# \n## Fix ##  \n# C#\n# #"_s,
                  {paragraph(u"#Title"), Block::Header{6, u"x"_s}, paragraph(u"####### x"),
                   Block::Header{2, u" x"_s}, Block::Header{1, u""_s}, Block::Header{2, u"Fix"_s},
                   Block::Header{1, u"C#"_s}, Block::Header{1, u""_s}}},
        ParseCase{"rules",
                  u"---\n***\n___\n-----\n--\n\n- - -\n- -"_s,
                  {Block::HorizontalRule{}, Block::HorizontalRule{}, Block::HorizontalRule{},
                   Block::HorizontalRule{}, paragraph(u"--"), Block::HorizontalRule{}, bullet(u"-")}},
        ParseCase{"bullet_with_pipe_is_table_header",
                  u"- a | b\n|---|---|"_s,
                  {Block::Table{{u"- a"_s, u"b"_s}, {}}}},
        ParseCase{"table",
                  u"| a | b |\n|---|---|\n| 1 | 2 |\n| 3 |\n|x|y|z|\nafter"_s,
                  {Block::Table{{u"a"_s, u"b"_s}, {{u"1"_s, u"2"_s}, {u"3"_s}, {u"x"_s, u"y"_s, u"z"_s}}},
                   paragraph(u"after")}},
        ParseCase{"one_cell_header_is_not_a_table", u"| a |\n|---|"_s, {paragraph(u"| a | |---|")}},
        ParseCase{"image_alone_and_inline",
                  u"![logo](img.png)\n\nsee ![logo](img.png)"_s,
                  {Block::Image{u"logo"_s, u"img.png"_s}, paragraph(u"see ![logo](img.png)")}},
        ParseCase{"tasks",
                  u"  - [x] done\n- [ ] later\n* [X] big\n- [x]"_s,
                  {Block::TaskListItem{1, true, u"done"_s}, Block::TaskListItem{0, false, u"later"_s},
                   Block::TaskListItem{0, true, u"big"_s}, bullet(u"[x]")}},
        ParseCase{"bullets_nest_in_the_item_whose_text_they_line_up_with",
                  u"- a\n* b\n  - c\n   - d\n    * e\n\t- f\n  - g"_s,
                  {bullet(u"a"), bullet(u"b", 0,
                                        {bullet(u"c", 1), bullet(u"d", 2), bullet(u"e", 2), bullet(u"f", 2),
                                         bullet(u"g", 1)})}},
        ParseCase{
            "items_hold_their_indented_paragraphs_code_quotes_and_lists",
            u"1) Install:\n   ```bash\n   npm i\n   ```\n\n   then:\n   > note\n   - sub\n\n     more\n2) Run\n"_s,
            {Block::ListItem{
                 .indent = 0,
                 .ordered = true,
                 .number = 1,
                 .content = u"Install:"_s,
                 .children = MarkdownChildren({Block::CodeBlock{u"bash"_s, u"npm i"_s}, paragraph(u"then:"),
                                               Block::Blockquote{u"note"_s, {}},
                                               bullet(u"sub", 1, {paragraph(u"more")})})},
             numbered(2, u"Run")}},
        ParseCase{"an_item_ends_at_a_line_less_indented_than_its_text",
                  u"1. a\n  b\n\n   c\n\nd\n- x\n\n\n  y"_s,
                  {numbered(1, u"a"), paragraph(u"  b"), paragraph(u"   c"), paragraph(u"d"),
                   bullet(u"x", 0, {paragraph(u"y")})}},
        ParseCase{"an_empty_item_takes_no_text_after_a_blank_line",
                  u"- \n\n  text\n- \n  ```\n  code\n  ```"_s,
                  {bullet(u""), paragraph(u"  text"), bullet(u"", 0, {Block::CodeBlock{u""_s, u"code"_s}})}},
        ParseCase{"a_fence_its_item_closes_is_finished_code",
                  u"1. run\n   ```sh\n   make\n2. done"_s,
                  {Block::ListItem{.indent = 0,
                                   .ordered = true,
                                   .number = 1,
                                   .content = u"run"_s,
                                   .children = MarkdownChildren({Block::CodeBlock{u"sh"_s, u"make"_s}})},
                   numbered(2, u"done")}},
        ParseCase{
            "a_fence_open_at_the_end_streams_inside_its_item",
            u"1. run\n   ```sh\n   make"_s,
            {Block::ListItem{.indent = 0,
                             .ordered = true,
                             .number = 1,
                             .content = u"run"_s,
                             .children = MarkdownChildren({Block::StreamingCodeBlock{u"sh"_s, u"make"_s}})}}},
        ParseCase{"numbers",
                  u"3. three\n10. ten\n0. zero\n  2. nested\n99999999999999999999. big\n\u0663. arabic"_s,
                  {numbered(3, u"three"), numbered(10, u"ten"), numbered(0, u"zero"),
                   numbered(2, u"nested", 1), numbered(1, u"big"), numbered(1, u"arabic")}},
        ParseCase{"quote_with_bare_line",
                  u"> a\n>\n> b\nafter"_s,
                  {Block::Blockquote{u"a"_s, MarkdownChildren({paragraph(u"b")})}, paragraph(u"after")}},
        ParseCase{"quotes_hold_fences_and_quotes",
                  u"> > inner\n> outer\n> ```\n> x\n> ```"_s,
                  {Block::Blockquote{u""_s,
                                     MarkdownChildren({Block::Blockquote{u"inner"_s, {}}, paragraph(u"outer"),
                                                       Block::CodeBlock{u""_s, u"x"_s}})}}},
        ParseCase{"deep_nesting_reads_as_text_past_sixteen_levels",
                  QString(20, u'>').replace(u">"_s, u"> "_s) + u"x"_s,
                  {[] {
                      Block inner = Block::Blockquote{u"> > > > x"_s, {}};
                      for (int level = 1; level < 16; ++level) {
                          inner = Block::Blockquote{u""_s, MarkdownChildren({inner})};
                      }
                      return inner;
                  }()}},
        ParseCase{"details_with_summary",
                  u"<details open>\n<summary>More</summary>\nline 1\nline 2\n</details>\nafter"_s,
                  {Block::CollapsibleSection{u"More"_s, u"line 1\nline 2"_s, true}, paragraph(u"after")}},
        ParseCase{"details_without_summary_runs_to_end",
                  u"<DETAILS class=x>\n```\ncode"_s,
                  {Block::CollapsibleSection{u"Details"_s, u"```\ncode"_s, false}}},
        ParseCase{"details_do_not_nest",
                  u"<details>\n<summary><b>S</b></SUMMARY>\n<details>\ninner\n</details>\nrest\n</details>"_s,
                  {Block::CollapsibleSection{u"<b>S</b>"_s, u"<details>\ninner"_s, false},
                   paragraph(u"rest </details>")}},
        ParseCase{"paragraph_joins_lines_until_a_block_starts",
                  u"one\n  two\n+ x\n1) y\n#x\nz\n~~~\n"_s,
                  {paragraph(u"one   two + x"), numbered(1, u"y"), paragraph(u"#x z"),
                   Block::StreamingCodeBlock{}}},
        ParseCase{"paragraph_ends_before_list_rule_and_table",
                  u"a\n- item\nb\n---\nc\nh | i\n|-|-|"_s,
                  {paragraph(u"a"), bullet(u"item"), paragraph(u"b"), Block::HorizontalRule{},
                   paragraph(u"c"), Block::Table{{u"h"_s, u"i"_s}, {}}}},
        ParseCase{"crlf_and_lone_cr_end_lines",
                  u"# Title\r\n- item\r\n  ```\r\n  a\r\r\n  ```\rmore"_s,
                  {Block::Header{1, u"Title"_s}, bullet(u"item", 0, {Block::CodeBlock{u""_s, u"a\n"_s}}),
                   paragraph(u"more")}}));

TEST(PipeLine, SplitsTrimmedCellsKeepingEmptyOnes) {
    using MarkdownBlockParser::parsePipeLine;
    EXPECT_EQ(parsePipeLine(u"  | a || b |  "), (QStringList{u"a"_s, u""_s, u"b"_s}));
    EXPECT_EQ(parsePipeLine(u"a|b"), (QStringList{u"a"_s, u"b"_s}));
    EXPECT_EQ(parsePipeLine(u"|"), QStringList{u""_s});
    EXPECT_EQ(parsePipeLine(u""), QStringList{u""_s});
}

TEST(SourceSpans, RecordWhereEachBlockStartsAndEnds) {
    const QString text = u"# A\n\npara\nmore\n- x\n"_s;
    const MarkdownParse parsed = MarkdownBlockParser::parse(text);
    ASSERT_EQ(parsed.blocks.size(), 3);
    ASSERT_EQ(parsed.spans.size(), 3);
    EXPECT_EQ(parsed.spans[0], (MarkdownSourceSpan{.start = 0, .end = 4, .reachEnd = 3}));
    // The paragraph read the list line to know that it ends there; the item
    // looked past the end for a line that might still belong to it.
    EXPECT_EQ(parsed.spans[1], (MarkdownSourceSpan{.start = 5, .end = 15, .reachEnd = 18}));
    EXPECT_EQ(parsed.spans[2], (MarkdownSourceSpan{.start = 15, .end = 19, .reachEnd = 20}));
}

// Answers as they stream: every construct, unfinished ones, and the places where
// a line's meaning changes as it grows ("---" becoming "---x" turns a rule back
// into paragraph text; "|" lines turning into tables; a bare ">" growing).
const QStringList& streamingSamples() {
    static const QStringList samples{
        u"# Heading\n\nSome *text* with **bold**.\n\n## Sub\n- one\n- two\n  - nested\n1. first\n2. second\n"_s,
        u"Intro line\n---\nafter the rule\n---x\nstill text\n\n***\n"_s,
        u"> quoted\n> > nested quote\n>\n> end\nplain\n\n> again"_s,
        u"Text before\n| a | b |\n|---|---|\n| 1 | 2 |\n| 3 | 4 | 5 |\n\nafter table\nx | y\nno table\n"_s,
        u"```python\ndef f():\n    return 1\n```\n\n```\nunclosed fence\nstill code"_s,
        u"<details open>\n<summary>Why</summary>\n- inside\n```\ncode\n```\n</details>\n\n<details>\nno summary"_s,
        u"![logo](https://example.com/a.png)\n![bad](x\nsee ![i](u) here\n"_s,
        u"\n\n\n\npara after blanks\n\n\n\n\n- item\n\n\n"_s,
        u"# Title\r\n\r\nCRLF paragraph\r\n- item\r\n```\r\ncode\r\n```\r\n"_s,
        u"- [ ] todo\n  - [x] done\n* [X] also\n- [x]\n3. three\n10. ten\n"_s,
        u"para\n# not joined\n#tag joined\n> q\n1) not a list\n+ plus\n"_s,
        u"emoji \U0001F600 line\n\U0001F600\n| \U0001F600 | b |\n|-|-|\n"_s,
        u"a\n\n---\n\n- x\n---\n* y\n___\n| h | i |\n|--|--|\n"_s,
    };
    return samples;
}

using test::isCutPoint;

// What a text still being written settles to: all of it unless its last line
// is so far only the start of a marker.
TEST(SettledLength, AnUnendedLastLineThatIsOnlyTheStartOfAMarkerWaits) {
    const struct {
        const char16_t* text;
        qsizetype settled;
    } cases[] = {
        {u"", 0},
        {u"text", 4},
        {u"text\n-", 5},
        {u"text\n  -", 5},
        {u"text\n--", 5},
        {u"text\n---", 8},
        {u"text\n*", 5},
        {u"text\n- ", 5},
        {u"text\n- a", 8},
        {u"text\n#", 5},
        {u"text\n######", 5},
        {u"text\n#######", 12},
        {u"text\n## ", 5},
        {u"text\n12", 5},
        {u"text\n12.", 5},
        {u"text\n3)", 5},
        {u"text\n12.5", 9},
        {u"text\n1234567890", 15},
        {u"text\n`", 5},
        {u"text\n``", 5},
        {u"text\n```", 8},
        {u"text\n~", 5},
        {u"-", 0},
        {u"text\n-\n", 7},
        {u"text\r\n-", 6},
        {u"text\n-\r", 7},
        {u"text\n|", 6},
        {u"text\n>", 6},
        {u"text\n   ", 8},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        EXPECT_EQ(MarkdownBlockParser::settledLength(text), c.settled) << text.toStdString();
    }
}

TEST(StreamingParse, GrowingOneUnitAtATimeMatchesAFullParseAtEveryStep) {
    for (const QString& sample : streamingSamples()) {
        MarkdownParse previous;
        QString previousText;
        for (qsizetype cut = 1; cut <= sample.size(); ++cut) {
            if (!isCutPoint(sample, cut)) {
                continue;
            }
            const QString text = sample.first(cut);
            const MarkdownContinuation next =
                MarkdownBlockParser::continueParse(previous, previousText, text);
            const MarkdownParse full = MarkdownBlockParser::parse(text);
            ASSERT_EQ(next.parse.blocks, full.blocks) << "at " << cut << " of " << sample.toStdString();
            ASSERT_EQ(next.parse.spans, full.spans) << "at " << cut << " of " << sample.toStdString();
            // Only the tail is parsed again: at most the blocks of the last three lines.
            EXPECT_GE(next.keptBlockCount, previous.blocks.size() - 3);
            previous = next.parse;
            previousText = text;
        }
    }
}

TEST(StreamingParse, AnyCutContinuedToTheEndMatchesAFullParse) {
    for (const QString& sample : streamingSamples()) {
        const MarkdownParse full = MarkdownBlockParser::parse(sample);
        for (qsizetype cut = 0; cut < sample.size(); ++cut) {
            if (!isCutPoint(sample, cut)) {
                continue;
            }
            const QString head = sample.first(cut);
            const MarkdownContinuation next =
                MarkdownBlockParser::continueParse(MarkdownBlockParser::parse(head), head, sample);
            ASSERT_EQ(next.parse, full) << "cut at " << cut << " of " << sample.toStdString();
        }
    }
}

TEST(StreamingParse, TokenSizedChunksMatchAFullParse) {
    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> chunk(1, 12);
    for (const QString& sample : streamingSamples()) {
        MarkdownParse previous;
        QString previousText;
        qsizetype cut = 0;
        while (cut < sample.size()) {
            cut = std::min<qsizetype>(sample.size(), cut + chunk(random));
            while (!isCutPoint(sample, cut)) {
                ++cut;
            }
            const QString text = sample.first(cut);
            previous = MarkdownBlockParser::continueParse(previous, previousText, text).parse;
            previousText = text;
            ASSERT_EQ(previous, MarkdownBlockParser::parse(text))
                << "at " << cut << " of " << sample.toStdString();
        }
    }
}

TEST(StreamingParse, ATextThatIsNotAnExtensionIsParsedAfresh) {
    const QString before = u"# One\n\npara"_s;
    const QString after = u"# Two\n\npara and more"_s;
    const MarkdownContinuation next =
        MarkdownBlockParser::continueParse(MarkdownBlockParser::parse(before), before, after);
    EXPECT_EQ(next.keptBlockCount, 0);
    EXPECT_EQ(next.parse, MarkdownBlockParser::parse(after));
}

TEST(StreamingParse, AClosingFenceTurnsTheStreamingBlockIntoCodeInPlace) {
    const QString open = u"intro\n\n```swift\nlet a = 1"_s;
    const MarkdownParse before = MarkdownBlockParser::parse(open);
    ASSERT_EQ(before.blocks.size(), 2);
    EXPECT_EQ(before.blocks[1], Block(Block::StreamingCodeBlock{u"swift"_s, u"let a = 1"_s}));

    const MarkdownContinuation after = MarkdownBlockParser::continueParse(before, open, open + u"\n```"_s);
    EXPECT_EQ(after.keptBlockCount, 1);
    EXPECT_EQ(after.parse.blocks,
              (MarkdownBlocks{paragraph(u"intro"), Block::CodeBlock{u"swift"_s, u"let a = 1"_s}}));
}

} // namespace

} // namespace tolva
