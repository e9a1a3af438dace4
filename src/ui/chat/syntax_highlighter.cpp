/*
 * Cuts one line of code into coloured tokens. highlight() finds the language group for its tag,
 * and a LineScanner walks the line from left to right: step() chooses by the characters at pos_
 * which reader takes the next piece, and push() stores it and moves pos_ on. Joined in order, the
 * tokens give back the line, except that an empty line becomes one space. Nothing is carried from
 * one line to the next, so each is judged by its own text. color() maps a token's kind to its
 * colour in the light or dark scheme.
 */
#include "ui/chat/syntax_highlighter.h"

#include <QHash>
#include <QSet>
#include <array>

namespace tolva {

namespace {

using TokenKind = SyntaxHighlighter::TokenKind;
using Token = SyntaxHighlighter::Token;

// Languages that share one table. The values index the array of tables, so they run from 0 without
// gaps, and other has to stay last because the count is taken from it.
enum class Lang {
    swift,
    python,
    javaScript,
    go,
    rust,
    javaKotlin,
    cFamily,
    shell,
    ruby,
    sql,
    yamlToml,
    markup,
    css,
    docker,
    // Read by whole lines, not by words.
    diff,
    prose,
    other
};
// With other at 16 this gives 17 tables. A group added after other would index past the end of the
// array.
constexpr std::size_t kLangCount = static_cast<std::size_t>(Lang::other) + 1;

// What a group colours: the marker that starts a line comment (empty for none)
// and its two word lists, matched exactly and case-sensitively.
struct LangTable {
    QString lineComment;
    QSet<QString> keywords;
    QSet<QString> types;
};

// Empty parts are skipped, so an empty list gives an empty set and doubled spaces do no harm. A
// word listed twice is kept once.
QSet<QString> words(const char* spaceSeparated) {
    QSet<QString> result;
    for (const QString& word : QString::fromLatin1(spaceSeparated).split(u' ', Qt::SkipEmptyParts)) {
        result.insert(word);
    }
    return result;
}

// Groups without a call to set() keep an empty table: diff and prose, which run() answers before
// any word is looked up, and other, where strings, numbers, block comments and capitalised words
// are still coloured. Since words match by case, SQL lists its keywords in both capitals and small
// letters.
std::array<LangTable, kLangCount> makeTables() {
    std::array<LangTable, kLangCount> t;
    // The long lists below are adjacent literals that the compiler joins without a gap. Each piece
    // but the last has to end in a space: without it, "for " and "while" would become the single
    // word "forwhile".
    const auto set = [&t](Lang lang, const char* comment, const char* keywords, const char* types) {
        t[static_cast<std::size_t>(lang)] = {QString::fromLatin1(comment), words(keywords), words(types)};
    };
    set(Lang::swift, "//",
        "func var let class struct enum protocol extension import return if else guard switch case default "
        "for "
        "while in self Self true false nil private public internal fileprivate open static override throws "
        "throw "
        "rethrows async await try catch do break continue where typealias associatedtype some any mutating "
        "nonmutating init deinit subscript convenience required final lazy weak unowned inout defer as is "
        "super "
        "get set willSet didSet",
        "String Int Double Float Bool Array Dictionary Set Optional Result Error Any AnyObject Void CGFloat "
        "CGPoint "
        "CGSize CGRect URL Data Date View Color Text Image Button VStack HStack ZStack");
    set(Lang::python, "#",
        "def class import from return if elif else for while in try except finally with as True False None "
        "self "
        "lambda yield async await raise pass break continue and or not is global nonlocal del assert print",
        "int float str bool list dict set tuple None Exception TypeError ValueError object range");
    set(Lang::javaScript, "//",
        "function const let var class return if else for while do import export from default as async await "
        "try "
        "catch finally throw new this true false null undefined typeof instanceof interface type enum "
        "extends "
        "implements static switch case break continue of in yield void delete super readonly abstract "
        "private "
        "public protected declare module namespace keyof",
        "String Number Boolean Array Object Map Set Promise Date Error RegExp Symbol BigInt HTMLElement "
        "React "
        "Component FC JSX Node");
    set(Lang::go, "//",
        "func var const type struct interface package import return if else for range switch case default "
        "break "
        "continue go defer select chan map true false nil make new len cap append fallthrough goto",
        "string int int8 int16 int32 int64 uint uint8 uint16 uint32 uint64 float32 float64 bool byte rune "
        "error "
        "any comparable");
    set(Lang::rust, "//",
        "fn let mut const struct enum impl trait use mod pub crate super self Self return if else match for "
        "while "
        "loop true false as in ref move async await where type dyn unsafe extern static",
        "String str i8 i16 i32 i64 i128 isize u8 u16 u32 u64 u128 usize f32 f64 bool char Vec Box Option "
        "Result "
        "Rc Arc HashMap HashSet");
    set(Lang::javaKotlin, "//",
        "class interface enum extends implements abstract public private protected static final void return "
        "if "
        "else for while do switch case break continue default try catch finally throw throws new this super "
        "import package true false null instanceof synchronized volatile",
        "String int long double float boolean char byte Integer Long Double Float Boolean Character List Map "
        "Set "
        "ArrayList HashMap HashSet Object Exception Thread Runnable");
    set(Lang::cFamily, "//",
        "auto break case char const continue default do double else enum extern float for goto if int long "
        "register return short signed sizeof static struct switch typedef union unsigned void volatile while "
        "include define ifdef ifndef endif class namespace template typename virtual override public private "
        "protected new delete using true false nullptr NULL this",
        "int char float double long short unsigned signed void bool size_t uint8_t uint16_t uint32_t "
        "uint64_t "
        "int8_t int16_t int32_t int64_t string vector map set pair shared_ptr unique_ptr");
    set(Lang::shell, "#",
        "if then else elif fi for while do done case esac in function return exit echo printf local export "
        "source "
        "alias unalias set unset true false cd ls grep awk sed cat chmod mkdir rm cp mv",
        "");
    set(Lang::ruby, "#",
        "def class module end if elsif else unless while until for do begin rescue ensure return yield raise "
        "require include extend true false nil self super puts print attr_reader attr_writer attr_accessor "
        "private public protected lambda proc block_given?",
        "Integer Float String Array Hash Symbol Regexp Class Module Object NilClass TrueClass FalseClass");
    set(Lang::sql, "--",
        "SELECT FROM WHERE INSERT INTO UPDATE DELETE CREATE ALTER DROP TABLE INDEX VIEW DATABASE JOIN LEFT "
        "RIGHT "
        "INNER OUTER ON AS AND OR NOT IN IS NULL LIKE BETWEEN EXISTS HAVING GROUP BY ORDER ASC DESC LIMIT "
        "OFFSET "
        "UNION SET VALUES PRIMARY KEY FOREIGN REFERENCES CONSTRAINT UNIQUE DEFAULT CHECK CASCADE IF ELSE "
        "THEN END "
        "CASE WHEN BEGIN COMMIT ROLLBACK TRANSACTION select from where insert into update delete create "
        "alter drop "
        "table join left right inner on as and or not in is null like between group by order asc desc limit "
        "offset having set values primary key foreign references unique default exists union case when then "
        "end "
        "begin",
        "INTEGER VARCHAR TEXT BOOLEAN TIMESTAMP DATE FLOAT DECIMAL BIGINT SMALLINT SERIAL UUID JSONB JSON "
        "integer "
        "varchar text boolean timestamp date float decimal bigint smallint serial uuid jsonb json");
    set(Lang::yamlToml, "#", "true false null yes no on off", "");
    set(Lang::markup, "",
        "div span p a img h1 h2 h3 h4 h5 h6 ul ol li table tr td th form input button script style link meta "
        "head "
        "body html section header footer nav main article aside class id href src alt type name value "
        "placeholder",
        "");
    set(Lang::css, "//",
        "display position width height margin padding border color background font text flex grid align "
        "justify "
        "none block inline relative absolute fixed sticky important inherit initial auto solid dashed hover "
        "focus "
        "active before after first last nth",
        "");
    set(Lang::docker, "#",
        "FROM RUN CMD ENTRYPOINT COPY ADD ENV ARG EXPOSE VOLUME WORKDIR USER LABEL HEALTHCHECK SHELL "
        "STOPSIGNAL "
        "ONBUILD AS",
        "");
    return t;
}

const LangTable& tableFor(Lang lang) {
    // Built on the first call and kept until the program ends, so a scanner can hold a reference
    // to its table instead of a copy.
    static const std::array<LangTable, kLangCount> tables = makeTables();
    return tables[static_cast<std::size_t>(lang)];
}

// Tags are compared in lower case, so "C++" finds "c++" and its group. A tag that is not listed
// falls to other. A name added under two groups would keep the later one, as insert() replaces the
// value.
Lang langFor(const QString& language) {
    static const QHash<QString, Lang> tags = [] {
        QHash<QString, Lang> result;
        const auto add = [&result](Lang lang, const char* names) {
            for (const QString& name : words(names)) {
                result.insert(name, lang);
            }
        };
        add(Lang::swift, "swift");
        add(Lang::python, "python py");
        add(Lang::javaScript, "javascript js typescript ts jsx tsx");
        add(Lang::go, "go golang");
        add(Lang::rust, "rust rs");
        add(Lang::javaKotlin, "java kotlin kt");
        add(Lang::cFamily, "c cpp c++ h hpp objc objective-c cs csharp");
        add(Lang::shell, "bash sh zsh shell fish");
        add(Lang::ruby, "ruby rb");
        add(Lang::sql, "sql postgres sqlite mysql postgresql");
        add(Lang::yamlToml, "yaml yml toml");
        add(Lang::markup, "html xml svg");
        add(Lang::css, "css scss sass less");
        add(Lang::docker, "dockerfile docker");
        add(Lang::diff, "diff patch udiff");
        add(Lang::prose, "text txt plain plaintext markdown md");
        return result;
    }();
    return tags.value(language.toLower(), Lang::other);
}

// The code point at `at` and how many UTF-16 units it takes, so a character
// outside the basic plane is judged and cut as one.
struct CodePoint {
    char32_t value;
    qsizetype width;
};

// `at` must lie inside the line. U+1F600, stored as D83D DE00, comes back as one value of width 2;
// a surrogate without its partner comes back as itself with width 1, so a caller that adds the
// width always moves on.
CodePoint codePointAt(QStringView line, qsizetype at) {
    const QChar c = line[at];
    if (c.isHighSurrogate() && at + 1 < line.size() && line[at + 1].isLowSurrogate()) {
        return {QChar::surrogateToUcs4(c, line[at + 1]), 2};
    }
    return {c.unicode(), 1};
}

// Wider than 0 to 9: Unicode's other digits and number characters such as "½" count too.
bool isNumeric(char32_t c) {
    return QChar::isNumber(c);
}

// The second row of ranges holds the fullwidth forms of the same digits and letters.
bool isHexDigit(char32_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F') ||
           (c >= 0xFF10 && c <= 0xFF19) || (c >= 0xFF21 && c <= 0xFF26) || (c >= 0xFF41 && c <= 0xFF46);
}

// Digits are left out, so "2x" is the number "2" and then the word "x". "@" is let in so that a
// decorator and its name stay one word, and "$" because names may begin with it.
bool isWordStart(char32_t c) {
    return QChar::isLetter(c) || c == u'_' || c == u'$' || c == u'@';
}

bool isWordPart(char32_t c) {
    return isWordStart(c) || isNumeric(c);
}

// A unified diff's line by its first characters: the file headers and the
// hunk headers before the lines added and removed they would otherwise pass for.
TokenKind diffLineKind(QStringView line) {
    if (line.startsWith(u"+++ ") || line.startsWith(u"--- ") || line.startsWith(u"diff ") ||
        line.startsWith(u"index ")) {
        return TokenKind::comment;
    }
    if (line.startsWith(u"@@")) {
        return TokenKind::keyword;
    }
    if (line.startsWith(u'+')) {
        return TokenKind::inserted;
    }
    if (line.startsWith(u'-')) {
        return TokenKind::deleted;
    }
    return TokenKind::plain;
}

class LineScanner {
public:
    // Holds a view of the line, not a copy, so the text has to outlive the scanner. The tokens own
    // their text and may be kept longer.
    LineScanner(Lang lang, QStringView line) : lang_(lang), table_(tableFor(lang)), line_(line) {}

    // To be called once, since it moves the tokens out. The loop ends because each branch of
    // step() pushes at least one character.
    std::vector<Token> run() {
        if (line_.isEmpty()) {
            // One space in place of no token at all, so an empty line still has something to draw.
            return {{QStringLiteral(" "), TokenKind::plain}};
        }
        if (lang_ == Lang::prose) {
            // Words in a prose block are no keywords, its quotes no strings.
            return {{line_.toString(), TokenKind::plain}};
        }
        if (lang_ == Lang::diff) {
            return {{line_.toString(), diffLineKind(line_)}};
        }
        const QString& marker = table_.lineComment;
        // A marker in the first column settles the whole line. An indented one is met by step(),
        // after the spaces before it have become plain tokens.
        if (!marker.isEmpty() && line_.startsWith(marker)) {
            return {{line_.toString(), TokenKind::comment}};
        }
        while (pos_ < line_.size()) {
            step();
        }
        return std::move(tokens_);
    }

private:
    void step() {
        const CodePoint c = codePointAt(line_, pos_);
        const QStringView rest = line_.sliced(pos_);
        if (c.value == u'"' || c.value == u'\'' || (c.value == u'`' && lang_ == Lang::javaScript)) {
            quoted(static_cast<char16_t>(c.value));
        } else if (!table_.lineComment.isEmpty() && rest.startsWith(table_.lineComment)) {
            push(line_.size(), TokenKind::comment);
        } else if (rest.startsWith(u"/*")) {
            // Searched from the opening itself, so "/*/" closes at once.
            const qsizetype close = line_.indexOf(u"*/", pos_ + 1);
            push(close < 0 ? line_.size() : close + 2, TokenKind::comment);
        } else if (isNumeric(c.value) ||
                   (c.value == u'.' && rest.size() > 1 && isNumeric(codePointAt(line_, pos_ + 1).value))) {
            number();
        } else if (isWordStart(c.value)) {
            word();
        } else {
            // Anything else is one plain token per character, so "a + b" gives five tokens.
            push(pos_ + c.width, TokenKind::plain);
        }
    }

    // Takes the text up to and including the next unescaped quote of the same sort, or to the end
    // of the line when there is none.
    void quoted(char16_t quote) {
        qsizetype i = pos_ + 1;
        while (i < line_.size()) {
            const QChar c = line_[i];
            if (c == u'\\' && i + 1 < line_.size()) {
                // Steps over the backslash and the whole character after it. An escaped quote thus
                // does not end the string, and a surrogate pair is not cut in half. A backslash
                // that ends the line is taken as an ordinary character below.
                i += 1 + codePointAt(line_, i + 1).width;
                continue;
            }
            ++i;
            if (c == quote) {
                break;
            }
        }
        push(i, TokenKind::string);
    }

    void number() {
        qsizetype i = pos_;
        const QStringView rest = line_.sliced(pos_);
        if (rest.startsWith(u"0x") || rest.startsWith(u"0X")) {
            i += 2;
            // Underscores may separate digits, so "0xFF_00" is one token. The first character that
            // is neither ends it.
            while (i < line_.size()) {
                const CodePoint c = codePointAt(line_, i);
                if (!isHexDigit(c.value) && c.value != u'_') {
                    break;
                }
                i += c.width;
            }
            push(i, TokenKind::number);
            return;
        }
        bool dotSeen = false;
        while (i < line_.size()) {
            const CodePoint c = codePointAt(line_, i);
            // Only one dot belongs to a number. "1.2.3" ends at the second dot, giving "1.2";
            // step() then sees a dot before a digit and makes ".3" a number of its own.
            if (c.value == u'.' && !dotSeen) {
                dotSeen = true;
            } else if (!isNumeric(c.value) && c.value != u'_') {
                break;
            }
            i += c.width;
        }
        if (i < line_.size()) {
            const QChar suffix = line_[i];
            // One suffix letter joins the number, so "2.5f" is a single token and the "f" is not
            // read as a word.
            if (suffix == u'f' || suffix == u'd' || suffix == u'L' || suffix == u'l') {
                ++i;
            }
        }
        push(i, TokenKind::number);
    }

    void word() {
        qsizetype i = pos_;
        // Counted in code points, not UTF-16 units, for the length checks in kindOfWord(): a
        // letter outside the basic plane is one character, though it takes two units.
        qsizetype characters = 0;
        while (i < line_.size()) {
            const CodePoint c = codePointAt(line_, i);
            if (!isWordPart(c.value)) {
                break;
            }
            i += c.width;
            ++characters;
        }
        const QStringView text = line_.sliced(pos_, i - pos_);
        push(i, kindOfWord(text, characters));
    }

    // The first match wins. In the C family "int" stands in both lists and comes out as a keyword.
    TokenKind kindOfWord(QStringView text, qsizetype characters) const {
        // An "@" alone decorates nothing and falls through to plain.
        if (text.front() == u'@' && characters > 1) {
            return TokenKind::decorator;
        }
        const QString word = text.toString();
        if (table_.keywords.contains(word)) {
            return TokenKind::keyword;
        }
        if (table_.types.contains(word)) {
            return TokenKind::type;
        }
        // A capitalised word not in the lists is taken for a type, so "MyClass" is coloured in any
        // group scanned by words. A single capital such as "T" stays plain.
        if (characters > 1 && QChar::isUpper(codePointAt(text, 0).value)) {
            return TokenKind::type;
        }
        return TokenKind::plain;
    }

    // Takes the text from pos_ up to but not including `end`, and goes on from there. `end` must
    // lie beyond pos_ and within the line: the first keeps run() from looping forever, the second
    // keeps the slice valid.
    void push(qsizetype end, TokenKind kind) {
        tokens_.push_back({line_.sliced(pos_, end - pos_).toString(), kind});
        pos_ = end;
    }

    Lang lang_;
    const LangTable& table_;
    QStringView line_;
    qsizetype pos_ = 0;
    std::vector<Token> tokens_;
};

} // namespace

// The tag is looked up again for each line, and the scanner lives only for this call, so `line`
// need not outlive it.
std::vector<SyntaxHighlighter::Token> SyntaxHighlighter::highlight(QStringView line) const {
    return LineScanner(langFor(language_), line).run();
}

QColor SyntaxHighlighter::color(TokenKind kind, ColorScheme scheme) {
    // The components as whole bytes, so each colour is exactly its hex value.
    const bool dark = scheme == ColorScheme::dark;
    const auto pick = [dark](QRgb darkColor, QRgb lightColor) {
        // fromRgb() ignores the alpha byte, which these values leave at zero, and gives an opaque
        // colour: 0xD8D1FF is red 216, green 209, blue 255.
        return QColor::fromRgb(dark ? darkColor : lightColor);
    };
    // With no default case, a compiler can warn when a new kind has no colour here. A value
    // outside the enum gets the invalid QColor at the end.
    switch (kind) {
    case TokenKind::plain:
        return pick(0xD8D1FF, 0x262633);
    case TokenKind::keyword:
        return pick(0xC678FF, 0x8C40D9);
    case TokenKind::string:
        return pick(0x61D18E, 0x268C4C);
    case TokenKind::comment:
        return pick(0x73738C, 0x73808C);
    case TokenKind::number:
        return pick(0xD59B5D, 0xB26626);
    case TokenKind::type:
        return pick(0x61BAF5, 0x2673BF);
    case TokenKind::decorator:
        return pick(0xF2BF4C, 0xB2801A);
    case TokenKind::inserted:
        return pick(0x6FD68F, 0x1E7B3A);
    case TokenKind::deleted:
        return pick(0xF27A78, 0xC23A36);
    }
    return {};
}

} // namespace tolva
