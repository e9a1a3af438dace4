/*
 * Colours a document block by block: the tokenizer splits a block's text and each token's kind
 * becomes a character format in the current scheme. A new language or a changed scheme runs this
 * again over the whole document.
 */
#include "ui/chat/syntax_highlighter.h"

namespace tolva {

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
    // An empty block's single space token stands for a height, not a character.
    if (text.isEmpty()) {
        return;
    }
    // Positions are summed from the token lengths, so the tokens must cover the text in order and
    // without gaps: lengths 3, 1 and 4 start at 0, 3 and 4.
    int start = 0;
    for (const SyntaxHighlighter::Token& token : tokenizer_.highlight(text)) {
        const int length = static_cast<int>(token.text.size());
        setFormat(start, length, SyntaxHighlighter::color(token.kind, scheme_));
        start += length;
    }
}

} // namespace tolva

#include "moc_syntax_highlighter.cpp"
