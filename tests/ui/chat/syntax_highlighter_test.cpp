// The code tokenizer: a table of lines with the tokens each must give, the
// language tags, and the colours, which follow the appearance alone.

#include "ui/chat/syntax_highlighter.h"

#include <gtest/gtest.h>

namespace tolva {
namespace {

using Kind = SyntaxHighlighter::TokenKind;
using Token = SyntaxHighlighter::Token;

// A compact spelling of a token list: each token as kind letter and text,
// "k:def" for a keyword; p plain, k keyword, s string, c comment, n number,
// t type, d decorator, + inserted, - deleted.
QString spelled(const std::vector<Token>& tokens) {
    static const char kLetters[] = "pkscntd+-";
    QStringList parts;
    for (const Token& token : tokens) {
        parts.append(QChar::fromLatin1(kLetters[static_cast<int>(token.kind)]) + u':' + token.text);
    }
    return parts.join(u'|');
}

TEST(SyntaxHighlighter, TableOfLines) {
    const struct {
        const char* language;
        const char16_t* line;
        const char16_t* tokens;
    } cases[] = {
        {"swift", u"", u"p: "},
        {"python", u"x = 1  # note", u"p:x|p: |p:=|p: |n:1|p: |p: |c:# note"},
        {"swift", u"let s = \"a\\\"b\" // c", u"k:let|p: |p:s|p: |p:=|p: |s:\"a\\\"b\"|p: |c:// c"},
        // A whole-line comment, and markers inside strings that stay strings.
        {"py", u"# all of it 'x'", u"c:# all of it 'x'"},
        {"js", u"'// no' // yes", u"s:'// no'|p: |c:// yes"},
        // Decorators in every group, "@" alone is plain.
        {"", u"@x @", u"d:@x|p: |p:@"},
        {"sql", u"@param", u"d:@param"},
        // Capitalised words are types; one capital letter is not.
        {"swift", u"MyView X Int", u"t:MyView|p: |p:X|p: |t:Int"},
        {"sql", u"SELECT select users USERS", u"k:SELECT|p: |k:select|p: |p:users|p: |t:USERS"},
        {"js", u"`a${b}\\`c` x", u"s:`a${b}\\`c`|p: |p:x"},
        {"swift", u"`x`", u"p:`|p:x|p:`"},
        // Group other: no line comments or keywords, the rest still coloured.
        {"unknown", u"// if \"s\" /*c*/ 3 Name",
         u"p:/|p:/|p: |p:if|p: |s:\"s\"|p: |c:/*c*/|p: |n:3|p: |t:Name"},
        // Numbers.
        {"c", u"0x1F_FF 1.5f 10default", u"n:0x1F_FF|p: |n:1.5f|p: |n:10d|p:efault"},
        {"c", u"1.2.3 .5 .x 0X", u"n:1.2|n:.3|p: |n:.5|p: |p:.|p:x|p: |n:0X"},
        {"c", u"1_000L 7l", u"n:1_000L|p: |n:7l"},
        {"c", u"\u0663\u0664", u"n:\u0663\u0664"},
        // Block comments: "/*/" closes at once; one left open runs to the end.
        {"go", u"/*/ x */y", u"c:/*/|p: |p:x|p: |p:*|p:/|p:y"},
        {"rust", u"a /* open", u"p:a|p: |c:/* open"},
        {"swift", u"\"never closed", u"s:\"never closed"},
        {"swift", u"\"ends in \\", u"s:\"ends in \\"},
        // Words take letters of any script, digits, "_", "$" and "@".
        {"shell", u"$HOME a$b@c \u00E9t\u00E9", u"p:$HOME|p: |p:a$b@c|p: |p:\u00E9t\u00E9"},
        {"bash", u"echo a#b", u"k:echo|p: |p:a|c:#b"},
        {"ruby", u"block_given? end", u"p:block_given|p:?|p: |k:end"},
        {"c++", u"#include <vector>", u"p:#|k:include|p: |p:<|t:vector|p:>"},
        {"yaml", u"on: yes # c", u"k:on|p::|p: |k:yes|p: |c:# c"},
        {"html", u"<div class=\"a\"> # x", u"p:<|k:div|p: |k:class|p:=|s:\"a\"|p:>|p: |p:#|p: |p:x"},
        {"css", u"color: red; // c", u"k:color|p::|p: |p:red|p:;|p: |c:// c"},
        {"Dockerfile", u"FROM alpine AS b", u"k:FROM|p: |p:alpine|p: |k:AS|p: |p:b"},
        {"kt", u"final String s", u"k:final|p: |t:String|p: |p:s"},
        {"golang", u"func f() error", u"k:func|p: |p:f|p:(|p:)|p: |t:error"},
        {"SQL", u"-- all", u"c:-- all"},
        // A diff by whole lines: headers, the hunk's place, added, removed, kept.
        {"diff", u"diff --git a/x b/x", u"c:diff --git a/x b/x"},
        {"diff", u"--- a/x", u"c:--- a/x"},
        {"Patch", u"+++ b/x", u"c:+++ b/x"},
        {"diff", u"@@ -1,2 +1,2 @@ int main()", u"k:@@ -1,2 +1,2 @@ int main()"},
        {"diff", u"+return \"ok\"; // 1", u"+:+return \"ok\"; // 1"},
        {"diff", u"-return 0;", u"-:-return 0;"},
        {"diff", u"--x", u"-:--x"},
        {"diff", u" unchanged if", u"p: unchanged if"},
        // Prose has no words to colour.
        {"text", u"Run \"make\" 3 Times /* not */ # nor", u"p:Run \"make\" 3 Times /* not */ # nor"},
        {"markdown", u"# Title with `Code` and 42", u"p:# Title with `Code` and 42"},
        {"MD", u"@mention Name", u"p:@mention Name"},
        // A character outside the basic plane is one token, never half of one.
        {"", u"\U0001F600\U0001D400x", u"p:\U0001F600|t:\U0001D400x"},
    };
    for (const auto& c : cases) {
        const QString line = QString::fromUtf16(c.line);
        SCOPED_TRACE(std::string(c.language) + ": " + line.toStdString());
        const std::vector<Token> tokens = SyntaxHighlighter(QString::fromLatin1(c.language)).highlight(line);
        EXPECT_EQ(spelled(tokens), QString::fromUtf16(c.tokens));
        if (!line.isEmpty()) {
            QString joined;
            for (const Token& token : tokens) {
                joined += token.text;
            }
            EXPECT_EQ(joined, line);
        }
    }
}

TEST(SyntaxHighlighter, TagsPickTheirGroupWhateverTheirCase) {
    // One word that only the named group colours as a keyword.
    const struct {
        const char* tags;
        const char16_t* keyword;
    } groups[] = {
        {"swift", u"guard"},
        {"python py", u"elif"},
        {"javascript js typescript ts jsx tsx", u"keyof"},
        {"go golang", u"chan"},
        {"rust rs", u"impl"},
        {"java kotlin kt", u"synchronized"},
        {"c cpp c++ h hpp objc objective-c cs csharp", u"typedef"},
        {"bash sh zsh shell fish", u"esac"},
        {"ruby rb", u"elsif"},
        {"sql postgres sqlite mysql postgresql", u"JOIN"},
        {"yaml yml toml", u"off"},
        {"html xml svg", u"placeholder"},
        {"css scss sass less", u"sticky"},
        {"dockerfile docker", u"HEALTHCHECK"},
    };
    for (const auto& group : groups) {
        const QString keyword = QString::fromUtf16(group.keyword);
        for (const QString& tag : QString::fromLatin1(group.tags).split(u' ')) {
            for (const QString& spelling : {tag, tag.toUpper()}) {
                const auto tokens = SyntaxHighlighter(spelling).highlight(keyword);
                ASSERT_EQ(tokens.size(), 1u);
                EXPECT_EQ(tokens[0].kind, Kind::keyword) << spelling.toStdString();
            }
        }
        for (const char* other : {"", "text", "swiftui"}) {
            EXPECT_NE(SyntaxHighlighter(QString::fromLatin1(other)).highlight(keyword)[0].kind,
                      Kind::keyword);
        }
    }
}

TEST(SyntaxHighlighter, ColoursFollowTheAppearanceOnly) {
    const struct {
        Kind kind;
        const char* dark;
        const char* light;
    } colours[] = {
        {Kind::plain, "#d8d1ff", "#262633"},     {Kind::keyword, "#c678ff", "#8c40d9"},
        {Kind::string, "#61d18e", "#268c4c"},    {Kind::comment, "#73738c", "#73808c"},
        {Kind::number, "#d59b5d", "#b26626"},    {Kind::type, "#61baf5", "#2673bf"},
        {Kind::decorator, "#f2bf4c", "#b2801a"},
    };
    // Added lines green and removed ones red, in both appearances.
    for (const ColorScheme scheme : {ColorScheme::dark, ColorScheme::light}) {
        const QColor added = SyntaxHighlighter::color(Kind::inserted, scheme);
        const QColor removed = SyntaxHighlighter::color(Kind::deleted, scheme);
        EXPECT_GT(added.green(), added.red());
        EXPECT_GT(removed.red(), removed.green());
    }
    for (const auto& c : colours) {
        EXPECT_EQ(SyntaxHighlighter::color(c.kind, ColorScheme::dark).name(), QString::fromLatin1(c.dark));
        EXPECT_EQ(SyntaxHighlighter::color(c.kind, ColorScheme::light).name(), QString::fromLatin1(c.light));
        EXPECT_EQ(SyntaxHighlighter::color(c.kind, ColorScheme::dark).alpha(), 255);
    }
}

} // namespace
} // namespace tolva
