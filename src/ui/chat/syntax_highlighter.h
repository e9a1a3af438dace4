#pragma once

#include "ui/kit/color_scheme.h"

#include <QColor>
#include <QString>
#include <QStringView>
#include <QSyntaxHighlighter>
#include <vector>

class QTextDocument;

namespace tolva {

// A small tokenizer for the code in answers: fifteen language groups, each with
// its line-comment marker, keyword list and type-name list, and no grammar; a
// diff is coloured by whole lines, added and removed, and prose ("text",
// "markdown") not at all. Each line is read on its own, so a string or block
// comment left open ends with its line; a streaming block stays cheap to
// re-colour and one bad line never discolours the rest.
class SyntaxHighlighter {
public:
    enum class TokenKind { plain, keyword, string, comment, number, type, decorator, inserted, deleted };

    struct Token {
        QString text;
        TokenKind kind = TokenKind::plain;
        bool operator==(const Token&) const = default;
    };

    // `language` is the fence tag as written; the case does not matter, and an
    // unknown or empty tag has no comments and no word lists.
    explicit SyntaxHighlighter(QString language) : language_(std::move(language)) {}

    const QString& language() const { return language_; }

    // The tokens of one line (no line feed) in order; their texts joined give
    // the line back. An empty line gives one plain space, so it keeps its height.
    std::vector<Token> highlight(QStringView line) const;

    // One fixed colour per kind and appearance; the theme plays no part.
    static QColor color(TokenKind kind, ColorScheme scheme);

private:
    QString language_;
};

// Colours a QTextDocument of code with SyntaxHighlighter, block by block: every
// block is one line and is tokenised alone.
class CodeSyntaxHighlighter final : public QSyntaxHighlighter {
    Q_OBJECT
public:
    CodeSyntaxHighlighter(QTextDocument* document, QString language, ColorScheme scheme);

    // Each change recolours the whole document.
    void setLanguage(const QString& language);
    void setColorScheme(ColorScheme scheme);

protected:
    void highlightBlock(const QString& text) override;

private:
    SyntaxHighlighter tokenizer_;
    ColorScheme scheme_;
};

} // namespace tolva
