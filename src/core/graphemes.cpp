#include "core/graphemes.h"

#include <QTextBoundaryFinder>
#include <optional>

namespace tolva::Graphemes {

namespace {

// Code units that are a character on their own beside any other of them:
// below U+0300 (where the combining marks begin) and the general punctuation
// but for the zero-width joiners, as answers are written. None of them is a
// mark, a joiner, a prefix or a half of a pair, so the boundaries between
// them are everywhere but inside a CR LF.
bool standsAlone(char16_t unit) {
    return unit < 0x0300 || (unit >= 0x2000 && unit <= 0x206F && unit != 0x200C && unit != 0x200D);
}

// The characters of a text made only of such code units, which every prompt's
// token estimate counts over the whole history: no boundary finder is needed.
// None when another code unit is in it.
std::optional<qsizetype> plainCount(const QString& text) {
    qsizetype pairs = 0;
    const QChar* const units = text.constData();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = units[i].unicode();
        if (!standsAlone(unit)) {
            return std::nullopt;
        }
        if (unit == u'\n' && i > 0 && units[i - 1] == u'\r') {
            ++pairs;
        }
    }
    return text.size() - pairs;
}

} // namespace

qsizetype count(const QString& text) {
    if (const std::optional<qsizetype> plain = plainCount(text)) {
        return *plain;
    }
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
