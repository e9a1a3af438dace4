#include "ui/kit/elided_text.h"

#include <QTextBoundaryFinder>

namespace tolva {

QString elidedAtWord(const QString& text, const QFontMetrics& metrics, int width) {
    if (metrics.horizontalAdvance(text) <= width) {
        return text;
    }
    const QString ellipsis = QStringLiteral("\u2026");
    QString best = ellipsis;
    // Each end of a word, in order: the longest prefix that fits is the last one found.
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, text);
    for (qsizetype end = words.toNextBoundary(); end > 0; end = words.toNextBoundary()) {
        if (!words.boundaryReasons().testFlag(QTextBoundaryFinder::EndOfItem)) {
            continue;
        }
        const QString candidate = text.first(end) + ellipsis;
        if (metrics.horizontalAdvance(candidate) > width) {
            break;
        }
        best = candidate;
    }
    return best;
}

} // namespace tolva
