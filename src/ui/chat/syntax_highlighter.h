#pragma once

#include "ui/kit/color_scheme.h"

#include <QColor>
#include <QString>
#include <QStringView>
#include <QSyntaxHighlighter>
#include <vector>

class QTextDocument;

namespace tolva {

// A light-weight tokeniser for the code in answers: one small keyword table per
// language family, no grammar. Each line is read on its own, so a comment or a
// string that spans lines is judged line by line; that keeps a streaming block
// cheap to re-colour and never lets one bad line discolour the rest.
class SyntaxHighlighter {
public:
    enum class TokenKind { plain, keyword, string, comment, number, type, decorator };

    struct Token {
        QString text;
        TokenKind kind = TokenKind::plain;
        bool operator==(const Token&) const = default;
    };

    // `language` is the fence tag as written; the case does not matter and an
    // unknown or empty tag gets the generic rules (strings and numbers only).
    explicit SyntaxHighlighter(QString language);

    // The tokens of one line in order; their texts joined give the line back.
    std::vector<Token> highlight(QStringView line) const;

    static QColor color(TokenKind kind, ColorScheme scheme);

    // One language family's tables, private to the implementation.
    struct Rules;

private:
    const Rules* rules_;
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
