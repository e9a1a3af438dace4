/*
 * Checks how inline Markdown becomes styled runs, which links may be opened, and what reaches a
 * text document. The parameterised cases compare the runs built from a string with expected ones
 * made by the small helpers, so text, style flags and URL all have to match. The last test sends
 * one string through both stages, building the runs and inserting them at a cursor, then reads the
 * character formats back from the document.
 */
#include "support/qt_printers.h"
#include "ui/chat/inline_markdown.h"
#include "ui/kit/typography.h"

#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <gtest/gtest.h>
#include <ostream>

namespace tolva {

// Stands outside the unnamed namespace because googletest finds it by argument-dependent lookup on
// InlineRun, which does not search unnamed namespaces. Without it a failed comparison would not
// show text, styles and target in this readable form.
void PrintTo(const InlineRun& run, std::ostream* out) {
    *out << '"' << run.text.toStdString() << "\"/" << run.styles.toInt();
    if (run.url) {
        *out << "->" << run.url->toString().toStdString();
    }
}

namespace {

using namespace Qt::StringLiterals;
using Style = InlineRun::Style;
using InlineMarkdown::buildAttributedString;

InlineRun plain(const QString& text) {
    return {.text = text, .styles = Style::none, .url = std::nullopt};
}
InlineRun styled(const QString& text, InlineRun::Styles styles) {
    return {.text = text, .styles = styles, .url = std::nullopt};
}
// An empty url still gives a run with the link style, which is what a link whose target does not
// parse is expected to become.
InlineRun link(const QString& text, std::optional<QUrl> url) {
    return {.text = text, .styles = Style::link, .url = std::move(url)};
}

// The no-break space expected on both sides of a code span's text. It is part of the run's text,
// so every expected code run has to include it.
const QString nbsp(QChar(0x00A0));

struct InlineCase {
    const char* name;
    QString text;
    AttributedString expected;
};

// Makes a failing parameter show up by its case name.
void PrintTo(const InlineCase& c, std::ostream* out) {
    *out << c.name;
}

class InlineStyling : public testing::TestWithParam<InlineCase> {};

// Runs are compared as a whole list, so a stretch split in two fails even if its text and styles
// are right: "**a****b**" must give one bold run "ab", not "a" and "b".
TEST_P(InlineStyling, GivesTheExpectedRuns) {
    EXPECT_EQ(buildAttributedString(GetParam().text), GetParam().expected);
}

// The odd cases follow from which marker is tried first and where it closes. In "***a**" bold
// opens on the first two asterisks and closes on the last two, leaving "*a" inside. "**a" has no
// closing pair, so its two asterisks make an empty italic and only "a" remains. In "``a``" each
// pair of backticks is an empty code span, hence two no-break spaces with nothing between. Inside
// bold only code spans are still recognised, and an unclosed backtick stays text.
INSTANTIATE_TEST_SUITE_P(
    Cases, InlineStyling,
    testing::Values(
        InlineCase{"empty", u""_s, {}},
        InlineCase{"bold", u"a **b** c"_s, {plain(u"a "_s), styled(u"b"_s, Style::strong), plain(u" c"_s)}},
        InlineCase{
            "italic", u"a *b* c"_s, {plain(u"a "_s), styled(u"b"_s, Style::emphasized), plain(u" c"_s)}},
        InlineCase{"bold_italic", u"***x***"_s, {styled(u"x"_s, Style::emphasized | Style::strong)}},
        InlineCase{"strike", u"~~gone~~!"_s, {styled(u"gone"_s, Style::strikethrough), plain(u"!"_s)}},
        InlineCase{"code_span_padded",
                   u"use `npm i` now"_s,
                   {plain(u"use "_s), styled(nbsp + u"npm i"_s + nbsp, Style::code), plain(u" now"_s)}},
        InlineCase{"code_ends_at_first_backtick",
                   u"``a``"_s,
                   {styled(nbsp + nbsp, Style::code), plain(u"a"_s), styled(nbsp + nbsp, Style::code)}},
        InlineCase{
            "relative_link", u"[docs](guide/intro.md)"_s, {link(u"docs"_s, QUrl(u"guide/intro.md"_s))}},
        InlineCase{"link_with_unparsable_target", u"[a](b c)"_s, {link(u"a"_s, std::nullopt)}},
        InlineCase{"link_needs_adjacent_paren", u"[a] (b)"_s, {plain(u"[a] (b)"_s)}},
        InlineCase{"link_needs_closing_paren", u"[a](b"_s, {plain(u"[a](b"_s)}},
        InlineCase{"code_inside_bold",
                   u"**run `make` now**"_s,
                   {styled(u"run "_s, Style::strong),
                    styled(nbsp + u"make"_s + nbsp, Style::strong | Style::code),
                    styled(u" now"_s, Style::strong)}},
        InlineCase{"code_inside_italic_strike_and_link",
                   u"*`a`* ~~`b`~~ [`c`](d)"_s,
                   {styled(nbsp + u"a"_s + nbsp, Style::emphasized | Style::code), plain(u" "_s),
                    styled(nbsp + u"b"_s + nbsp, Style::strikethrough | Style::code), plain(u" "_s),
                    InlineRun{.text = nbsp + u"c"_s + nbsp,
                              .styles = Style::link | Style::code,
                              .url = QUrl(u"d"_s)}}},
        InlineCase{"other_markers_inside_bold_stay_text",
                   u"**a *b* ~~c~~ `d**"_s,
                   {styled(u"a *b* ~~c~~ `d"_s, Style::strong)}},
        InlineCase{"bold_before_italic", u"***a**"_s, {styled(u"*a"_s, Style::strong)}},
        InlineCase{"unclosed_bold_is_empty_italic", u"**a"_s, {plain(u"a"_s)}},
        InlineCase{"unclosed_italic", u"*a"_s, {plain(u"*a"_s)}},
        InlineCase{"unclosed_strike", u"~~a"_s, {plain(u"~~a"_s)}},
        InlineCase{"lone_backtick", u"a ` b"_s, {plain(u"a ` b"_s)}},
        InlineCase{
            "backslash_escapes_nothing", u"\\*a\\*"_s, {plain(u"\\"_s), styled(u"a\\"_s, Style::emphasized)}},
        InlineCase{"underscores_are_text", u"__a__ _a_"_s, {plain(u"__a__ _a_"_s)}},
        InlineCase{"equal_runs_merge", u"**a****b**"_s, {styled(u"ab"_s, Style::strong)}},
        InlineCase{"markup_is_text", u"<b>x</b> &amp;"_s, {plain(u"<b>x</b> &amp;"_s)}}));

TEST(OpenableLinks, OnlyWebAndMailAddresses) {
    EXPECT_TRUE(InlineMarkdown::isOpenableLink(QUrl(u"https://example.com/a"_s)));
    // QUrl lowercases the scheme when it parses, so capitals in the address make no difference.
    EXPECT_TRUE(InlineMarkdown::isOpenableLink(QUrl(u"HTTP://example.com"_s)));
    EXPECT_TRUE(InlineMarkdown::isOpenableLink(QUrl(u"mailto:someone@example.com"_s)));
    EXPECT_FALSE(InlineMarkdown::isOpenableLink(QUrl(u"file:///etc/passwd"_s)));
    EXPECT_FALSE(InlineMarkdown::isOpenableLink(QUrl(u"javascript:alert(1)"_s)));
    // A relative target has no scheme. It still becomes a link run in the cases above, but it may
    // not be opened.
    EXPECT_FALSE(InlineMarkdown::isOpenableLink(QUrl(u"guide/intro.md"_s)));
    EXPECT_FALSE(InlineMarkdown::isOpenableLink(QUrl(u"tolva://ask?q=x"_s)));
    // A web scheme alone is not enough; without a host the link is refused.
    EXPECT_FALSE(InlineMarkdown::isOpenableLink(QUrl(u"https://"_s)));
    // The refusal holds at the point of opening too, where it is reported as false.
    EXPECT_FALSE(InlineMarkdown::openLink(QUrl(u"file:///tmp"_s)));
}

// The formats of the fragments of the document's only paragraph, by text.
std::vector<std::pair<QString, QTextCharFormat>> fragments(const QTextDocument& document) {
    std::vector<std::pair<QString, QTextCharFormat>> result;
    // Walks the first block only. A fragment is a stretch of text with one format, so the plain
    // spaces between styled words come out as entries of their own.
    for (auto it = document.begin().begin(); !it.atEnd(); ++it) {
        result.emplace_back(it.fragment().text(), it.fragment().charFormat());
    }
    return result;
}

TEST(InsertedRuns, CarryTheirStylesAndAnchorsOnlyOpenableLinks) {
    QTextDocument document;
    QTextCursor cursor(&document);
    const ThemePalette palette;
    QTextCharFormat base;
    base.setFontPointSize(14);
    InlineMarkdown::insertRuns(
        cursor,
        buildAttributedString(u"<i>a</i> **b** *c* ~~d~~ `e` [w](https://x.org) [f](file:///etc) **`g`**"_s),
        palette, base, QPalette());

    // Raw text is needed here because toPlainText would turn the no-break spaces around code into
    // ordinary ones. The HTML tags must survive as literal characters.
    EXPECT_EQ(document.toRawText(), u"<i>a</i> b c d \u00A0e\u00A0 w f \u00A0g\u00A0"_s);
    // Resolved against the same default palette that insertRuns was given; otherwise the colours
    // could not be compared.
    const QColor accent = palette.effectiveAccent().resolved(QPalette());
    for (const auto& [text, format] : fragments(document)) {
        // Code fragments carry their padding, so they are matched with contains and the other
        // styled ones by their exact text. The leading "<i>a</i> " holds neither g nor e and so
        // falls through to the last branch.
        if (text == u"b") {
            EXPECT_EQ(format.fontWeight(), QFont::Bold);
        } else if (text == u"c") {
            EXPECT_TRUE(format.fontItalic());
        } else if (text == u"d") {
            EXPECT_TRUE(format.fontStrikeOut());
        } else if (text.contains(u'g')) {
            EXPECT_EQ(format.fontWeight(), QFont::Bold) << "bold code stays bold";
            // Asks for the monospaced font at 14 points, the size set in the base format.
            EXPECT_EQ(format.font().family(), Typography::systemMonospacedFont(14).family());
        } else if (text.contains(u'e')) {
            EXPECT_EQ(format.foreground().color(), accent);
            EXPECT_EQ(format.font().family(), Typography::systemMonospacedFont(14).family());
        } else if (text == u"w") {
            EXPECT_TRUE(format.isAnchor());
            EXPECT_EQ(format.anchorHref(), u"https://x.org"_s);
            EXPECT_TRUE(format.fontUnderline());
        } else if (text == u"f") {
            EXPECT_FALSE(format.isAnchor()) << "only web and mail links are clickable";
            // A refused link keeps the accent colour of a link although it has no anchor.
            EXPECT_EQ(format.foreground().color(), accent);
        } else {
            // The plain stretches end up here and must keep the base size.
            EXPECT_FALSE(format.isAnchor()) << text.toStdString();
            EXPECT_EQ(format.fontPointSize(), 14);
        }
    }
}

} // namespace

} // namespace tolva
