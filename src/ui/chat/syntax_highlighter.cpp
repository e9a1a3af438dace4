#include "ui/chat/syntax_highlighter.h"

#include <QSet>
#include <QTextCharFormat>
#include <QTextDocument>
#include <array>
#include <utility>

namespace tolva {

// What one language family colours. The tables are deliberately small: the
// words a reader's eye looks for, not a full grammar.
struct SyntaxHighlighter::Rules {
    QSet<QString> keywords;
    QSet<QString> types;
    QStringList lineComments;
    QString blockCommentOpen;
    QString blockCommentClose;
    QString stringDelimiters = QStringLiteral("\"'");
    // '#' starts a comment only at the start of a word (shell, YAML: "$#", "a#b").
    bool hashCommentNeedsSpace = false;
    bool decorators = false;
    // A capitalised identifier reads as a type name.
    bool capitalizedTypes = false;
    bool caseInsensitiveKeywords = false;
    // "$NAME" and "${NAME}" are coloured as names of variables (shell).
    bool dollarVariables = false;
};

namespace {

using Rules = SyntaxHighlighter::Rules;
using TokenKind = SyntaxHighlighter::TokenKind;

QSet<QString> words(const char* spaceSeparated) {
    QSet<QString> result;
    for (const QString& word : QString::fromLatin1(spaceSeparated).split(u' ', Qt::SkipEmptyParts)) {
        result.insert(word);
    }
    return result;
}

Rules cFamily() {
    Rules rules;
    rules.keywords = words(
        "auto break case catch class const constexpr continue default delete do else enum explicit extern "
        "false for friend goto if inline namespace new noexcept nullptr operator override private protected "
        "public return sizeof static static_cast struct switch template this throw true try typedef typename "
        "union using virtual volatile while NULL nil self YES NO #include "
        "#define #pragma #if #ifdef #ifndef #endif #else co_await co_return co_yield concept requires");
    rules.types = words("void bool char short int long float double signed unsigned size_t int8_t int16_t "
                        "int32_t int64_t uint8_t uint16_t uint32_t uint64_t std string vector id");
    rules.lineComments = {QStringLiteral("//")};
    rules.blockCommentOpen = QStringLiteral("/*");
    rules.blockCommentClose = QStringLiteral("*/");
    rules.capitalizedTypes = true;
    return rules;
}

Rules swiftRules() {
    Rules rules = cFamily();
    rules.keywords = words(
        "actor as associatedtype async await break case catch class continue default defer deinit do else "
        "enum extension fallthrough false fileprivate final for func guard if import in init inout internal "
        "is lazy let mutating nil nonisolated open operator override private protocol public repeat rethrows "
        "return self Self some static struct subscript super switch throw throws true try typealias var "
        "weak where while any");
    rules.types = words("Int Double Float Bool String Character Array Dictionary Set Optional Void Any");
    rules.decorators = true;
    return rules;
}

Rules javaScriptRules() {
    Rules rules = cFamily();
    rules.keywords = words(
        "abstract as async await break case catch class const continue debugger declare default delete do "
        "else enum export extends false finally for from function get if implements import in instanceof "
        "interface let new null of private protected public readonly return set static super switch this "
        "throw true try type typeof undefined var void while yield keyof namespace");
    rules.types = words("any boolean number string unknown never object symbol bigint Promise Array Map Set");
    rules.stringDelimiters = QStringLiteral("\"'`");
    rules.decorators = true;
    return rules;
}

Rules javaFamily() {
    Rules rules = cFamily();
    rules.keywords = words(
        "abstract as break case catch class companion const continue data default do else enum extends "
        "false final finally for fun if implements import in interface internal is lateinit new null object "
        "override package private protected public return sealed static super switch this throw throws true "
        "try val var void when while namespace using var async await readonly");
    rules.types = words("int long short byte char boolean float double String Int Long Boolean Unit Any");
    rules.decorators = true;
    return rules;
}

Rules goRules() {
    Rules rules = cFamily();
    rules.keywords = words(
        "break case chan const continue default defer else fallthrough false for func go goto if import "
        "interface iota map nil package range return select struct switch true type var");
    rules.types =
        words("bool byte complex64 complex128 error float32 float64 int int8 int16 int32 int64 rune "
              "string uint uint8 uint16 uint32 uint64 uintptr any");
    rules.stringDelimiters = QStringLiteral("\"'`");
    rules.capitalizedTypes = false;
    return rules;
}

Rules rustRules() {
    Rules rules = cFamily();
    rules.keywords = words(
        "as async await break const continue crate dyn else enum extern false fn for if impl in let loop "
        "match mod move mut pub ref return self Self static struct super trait true type unsafe use where "
        "while");
    rules.types =
        words("bool char f32 f64 i8 i16 i32 i64 i128 isize str u8 u16 u32 u64 u128 usize String Vec "
              "Option Result Box");
    rules.stringDelimiters = QStringLiteral("\"");
    return rules;
}

Rules pythonRules() {
    Rules rules;
    rules.keywords = words(
        "and as assert async await break class continue def del elif else except False finally for from "
        "global if import in is lambda None nonlocal not or pass raise return True try while with yield "
        "match case self");
    rules.types = words("int float str bool list dict set tuple bytes object type");
    rules.lineComments = {QStringLiteral("#")};
    rules.decorators = true;
    rules.capitalizedTypes = true;
    return rules;
}

Rules shellRules() {
    Rules rules;
    rules.keywords = words(
        "if then else elif fi for while until do done case esac in function select return break continue "
        "export local readonly unset source alias echo cd exit set shift trap eval exec true false sudo");
    rules.lineComments = {QStringLiteral("#")};
    rules.hashCommentNeedsSpace = true;
    rules.dollarVariables = true;
    return rules;
}

Rules rubyRules() {
    Rules rules;
    rules.keywords =
        words("alias and begin break case class def do else elsif end ensure false for if in module next "
              "nil not or redo rescue retry return self super then true undef unless until when while yield "
              "require attr_accessor attr_reader puts");
    rules.lineComments = {QStringLiteral("#")};
    rules.capitalizedTypes = true;
    return rules;
}

Rules sqlRules() {
    Rules rules;
    rules.keywords = words(
        "select from where insert into values update set delete create table drop alter add index primary "
        "key foreign references join left right inner outer on and or not null is as group by order having "
        "limit offset distinct union all exists in like between case when then else end default unique "
        "view begin commit rollback transaction if asc desc count sum avg min max");
    rules.types =
        words("integer int text varchar char real float double boolean blob date timestamp numeric");
    rules.lineComments = {QStringLiteral("--")};
    rules.blockCommentOpen = QStringLiteral("/*");
    rules.blockCommentClose = QStringLiteral("*/");
    rules.caseInsensitiveKeywords = true;
    return rules;
}

Rules dataRules() {
    Rules rules;
    rules.keywords = words("true false null yes no on off");
    rules.lineComments = {QStringLiteral("#")};
    rules.hashCommentNeedsSpace = true;
    return rules;
}

Rules styleRules() {
    Rules rules;
    rules.keywords =
        words("important inherit initial none auto solid flex grid block inline absolute relative");
    rules.lineComments = {QStringLiteral("//")};
    rules.blockCommentOpen = QStringLiteral("/*");
    rules.blockCommentClose = QStringLiteral("*/");
    rules.decorators = true;
    return rules;
}

Rules markupRules() {
    Rules rules;
    rules.blockCommentOpen = QStringLiteral("<!--");
    rules.blockCommentClose = QStringLiteral("-->");
    return rules;
}

struct Family {
    std::vector<const char*> tags;
    Rules rules;
};

const std::vector<std::pair<QString, const Rules*>>& table() {
    static const std::array<Family, 13> families{{
        {{"c", "cpp", "c++", "cc", "cxx", "h", "hpp", "objc", "objective-c", "objectivec"}, cFamily()},
        {{"swift"}, swiftRules()},
        {{"javascript", "js", "jsx", "mjs", "typescript", "ts", "tsx"}, javaScriptRules()},
        {{"java", "kotlin", "kt", "scala", "cs", "csharp", "c#", "dart"}, javaFamily()},
        {{"go", "golang"}, goRules()},
        {{"rust", "rs"}, rustRules()},
        {{"python", "py", "python3"}, pythonRules()},
        {{"shell", "bash", "zsh", "sh", "fish", "terminal", "console"}, shellRules()},
        {{"ruby", "rb"}, rubyRules()},
        {{"sql", "sqlite", "postgresql", "mysql"}, sqlRules()},
        {{"json", "yaml", "yml", "toml", "ini"}, dataRules()},
        {{"css", "scss", "sass", "less"}, styleRules()},
        {{"html", "xml", "svg", "plist"}, markupRules()},
    }};
    static const std::vector<std::pair<QString, const Rules*>> byTag = [] {
        std::vector<std::pair<QString, const Rules*>> result;
        for (const Family& family : families) {
            for (const char* tag : family.tags) {
                result.emplace_back(QString::fromLatin1(tag), &family.rules);
            }
        }
        return result;
    }();
    return byTag;
}

// Strings and numbers only; an apostrophe in prose must not colour the rest of
// the line, so only double quotes open a string.
const Rules& genericRules() {
    static const Rules rules = [] {
        Rules generic;
        generic.stringDelimiters = QStringLiteral("\"");
        return generic;
    }();
    return rules;
}

const Rules* rulesFor(const QString& language) {
    const QString tag = language.trimmed().toLower();
    for (const auto& [candidate, rules] : table()) {
        if (candidate == tag) {
            return rules;
        }
    }
    return &genericRules();
}

bool isIdentifierStart(QChar c) {
    return c.isLetter() || c == u'_';
}

bool isIdentifierPart(QChar c) {
    return c.isLetterOrNumber() || c == u'_' || c.isMark();
}

class LineScanner {
public:
    LineScanner(const Rules& rules, QStringView line) : rules_(rules), line_(line) {}

    std::vector<SyntaxHighlighter::Token> run() {
        while (pos_ < line_.size()) {
            if (!(blockComment() || lineComment() || string() || number() || decorator() || variable() ||
                  identifier())) {
                emit(pos_ + 1, TokenKind::plain);
            }
        }
        return std::move(tokens_);
    }

private:
    bool startsWith(const QString& marker) const {
        return !marker.isEmpty() && line_.sliced(pos_).startsWith(marker);
    }

    void emit(qsizetype end, TokenKind kind) {
        const QStringView text = line_.sliced(pos_, end - pos_);
        if (!tokens_.empty() && kind == TokenKind::plain && tokens_.back().kind == TokenKind::plain) {
            tokens_.back().text += text;
        } else {
            tokens_.push_back({text.toString(), kind});
        }
        pos_ = end;
    }

    bool blockComment() {
        if (!startsWith(rules_.blockCommentOpen)) {
            return false;
        }
        const qsizetype close =
            line_.indexOf(rules_.blockCommentClose, pos_ + rules_.blockCommentOpen.size());
        emit(close < 0 ? line_.size() : close + rules_.blockCommentClose.size(), TokenKind::comment);
        return true;
    }

    bool lineComment() {
        for (const QString& marker : rules_.lineComments) {
            if (!startsWith(marker)) {
                continue;
            }
            if (rules_.hashCommentNeedsSpace && marker == u"#" && pos_ > 0 && !line_[pos_ - 1].isSpace()) {
                continue;
            }
            emit(line_.size(), TokenKind::comment);
            return true;
        }
        return false;
    }

    bool string() {
        const QChar quote = line_[pos_];
        if (!rules_.stringDelimiters.contains(quote)) {
            return false;
        }
        const QString triple(3, quote);
        if (startsWith(triple)) {
            const qsizetype close = line_.indexOf(triple, pos_ + 3);
            emit(close < 0 ? line_.size() : close + 3, TokenKind::string);
            return true;
        }
        qsizetype i = pos_ + 1;
        while (i < line_.size() && line_[i] != quote) {
            i += line_[i] == u'\\' ? 2 : 1;
        }
        emit(std::min(i + 1, line_.size()), TokenKind::string);
        return true;
    }

    bool number() {
        const QChar c = line_[pos_];
        const bool fraction = c == u'.' && pos_ + 1 < line_.size() && line_[pos_ + 1].isDigit();
        if (!(c.isDigit() || fraction)) {
            return false;
        }
        qsizetype i = pos_ + 1;
        while (i < line_.size() && (isIdentifierPart(line_[i]) || line_[i] == u'.')) {
            ++i;
        }
        emit(i, TokenKind::number);
        return true;
    }

    bool decorator() {
        if (!rules_.decorators || line_[pos_] != u'@' || pos_ + 1 >= line_.size() ||
            !isIdentifierStart(line_[pos_ + 1])) {
            return false;
        }
        qsizetype i = pos_ + 1;
        while (i < line_.size() && isIdentifierPart(line_[i])) {
            ++i;
        }
        emit(i, TokenKind::decorator);
        return true;
    }

    bool variable() {
        if (!rules_.dollarVariables || line_[pos_] != u'$' || pos_ + 1 >= line_.size()) {
            return false;
        }
        qsizetype i = pos_ + 1;
        if (line_[i] == u'{') {
            const qsizetype close = line_.indexOf(u'}', i);
            emit(close < 0 ? line_.size() : close + 1, TokenKind::type);
            return true;
        }
        while (i < line_.size() && isIdentifierPart(line_[i])) {
            ++i;
        }
        if (i == pos_ + 1) {
            return false;
        }
        emit(i, TokenKind::type);
        return true;
    }

    bool identifier() {
        const QChar c = line_[pos_];
        // Preprocessor words keep their '#' so the table can name them.
        const bool directive = c == u'#' && pos_ + 1 < line_.size() && isIdentifierStart(line_[pos_ + 1]);
        if (!isIdentifierStart(c) && !directive) {
            return false;
        }
        qsizetype i = pos_ + 1;
        while (i < line_.size() && isIdentifierPart(line_[i])) {
            ++i;
        }
        const QString word = line_.sliced(pos_, i - pos_).toString();
        if (directive && !rules_.keywords.contains(word)) {
            return false;
        }
        const QString key = rules_.caseInsensitiveKeywords ? word.toLower() : word;
        if (rules_.keywords.contains(key)) {
            emit(i, TokenKind::keyword);
        } else if (rules_.types.contains(key) || (rules_.capitalizedTypes && word[0].isUpper())) {
            emit(i, TokenKind::type);
        } else {
            emit(i, TokenKind::plain);
        }
        return true;
    }

    const Rules& rules_;
    QStringView line_;
    qsizetype pos_ = 0;
    std::vector<SyntaxHighlighter::Token> tokens_;
};

} // namespace

SyntaxHighlighter::SyntaxHighlighter(QString language) : rules_(rulesFor(language)) {}

std::vector<SyntaxHighlighter::Token> SyntaxHighlighter::highlight(QStringView line) const {
    return LineScanner(*rules_, line).run();
}

QColor SyntaxHighlighter::color(TokenKind kind, ColorScheme scheme) {
    const bool dark = scheme == ColorScheme::dark;
    switch (kind) {
    case TokenKind::plain:
        return dark ? QColor::fromRgbF(0.88F, 0.88F, 0.92F) : QColor::fromRgbF(0.13F, 0.13F, 0.16F);
    case TokenKind::keyword:
        return dark ? QColor::fromRgbF(0.96F, 0.45F, 0.70F) : QColor::fromRgbF(0.64F, 0.20F, 0.60F);
    case TokenKind::string:
        return dark ? QColor::fromRgbF(0.98F, 0.56F, 0.45F) : QColor::fromRgbF(0.77F, 0.20F, 0.13F);
    case TokenKind::comment:
        return dark ? QColor::fromRgbF(0.50F, 0.56F, 0.62F) : QColor::fromRgbF(0.42F, 0.48F, 0.54F);
    case TokenKind::number:
        return dark ? QColor::fromRgbF(0.84F, 0.78F, 0.50F) : QColor::fromRgbF(0.16F, 0.18F, 0.80F);
    case TokenKind::type:
        return dark ? QColor::fromRgbF(0.42F, 0.82F, 0.96F) : QColor::fromRgbF(0.06F, 0.36F, 0.52F);
    case TokenKind::decorator:
        return dark ? QColor::fromRgbF(0.98F, 0.66F, 0.36F) : QColor::fromRgbF(0.50F, 0.31F, 0.16F);
    }
    return {};
}

CodeSyntaxHighlighter::CodeSyntaxHighlighter(QTextDocument* document, QString language, ColorScheme scheme)
    : QSyntaxHighlighter(document), tokenizer_(std::move(language)), scheme_(scheme) {}

void CodeSyntaxHighlighter::setLanguage(const QString& language) {
    tokenizer_ = SyntaxHighlighter(language);
    rehighlight();
}

void CodeSyntaxHighlighter::setColorScheme(ColorScheme scheme) {
    if (scheme_ != scheme) {
        scheme_ = scheme;
        rehighlight();
    }
}

void CodeSyntaxHighlighter::highlightBlock(const QString& text) {
    int start = 0;
    for (const SyntaxHighlighter::Token& token : tokenizer_.highlight(text)) {
        const int length = static_cast<int>(token.text.size());
        setFormat(start, length, SyntaxHighlighter::color(token.kind, scheme_));
        start += length;
    }
}

} // namespace tolva
