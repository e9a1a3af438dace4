#include "core/graphemes.h"

#include <QTextBoundaryFinder>

namespace tolva::Graphemes {

qsizetype count(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype n = 0;
    while (finder.toNextBoundary() > 0) {
        ++n;
    }
    return n;
}

QString prefix(const QString& text, qsizetype n) {
    if (n <= 0) {
        return {};
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype position = 0;
    for (qsizetype i = 0; i < n; ++i) {
        position = finder.toNextBoundary();
        if (position < 0) {
            return text;
        }
    }
    return text.left(position);
}

QString suffix(const QString& text, qsizetype n) {
    if (n <= 0) {
        return {};
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    qsizetype position = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        position = finder.toPreviousBoundary();
        if (position < 0) {
            return text;
        }
    }
    return text.mid(position);
}

} // namespace tolva::Graphemes
