#include "core/graphemes.h"

#include <QTextBoundaryFinder>
#include <algorithm>
#include <bit>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Checks units [from, to) one at a time, counting into `pairs` each LF that
// ends a CR LF; false at the first unit that does not stand alone.
bool plainUnits(const char16_t* units, qsizetype from, qsizetype to, qsizetype& pairs) {
    for (qsizetype i = from; i < to; ++i) {
        if (!standsAlone(units[i])) {
            return false;
        }
        if (units[i] == u'\n' && i > 0 && units[i - 1] == u'\r') {
            ++pairs;
        }
    }
    return true;
}

#if defined(__SSE2__)
// The eight units at `units` at once, the unit before them read too: how many
// of them end a CR LF, or -1 when one of them does not stand alone.
int plainBlockPairs(const char16_t* units) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units));
    const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units - 1));
    const __m128i zero = _mm_setzero_si128();
    // Unsigned comparisons through saturating subtraction: what is left of a
    // unit after taking away the range's top is zero inside the range.
    const __m128i low = _mm_cmpeq_epi16(_mm_subs_epu16(block, _mm_set1_epi16(0x02FF)), zero);
    const __m128i punctuation = _mm_cmpeq_epi16(
        _mm_subs_epu16(_mm_sub_epi16(block, _mm_set1_epi16(0x2000)), _mm_set1_epi16(0x006F)), zero);
    // U+200C and U+200D, the joiners, differ only in their lowest bit.
    const __m128i joiner = _mm_cmpeq_epi16(_mm_or_si128(block, _mm_set1_epi16(1)), _mm_set1_epi16(0x200D));
    const __m128i alone = _mm_or_si128(low, _mm_andnot_si128(joiner, punctuation));
    if (_mm_movemask_epi8(alone) != 0xFFFF) {
        return -1;
    }
    const __m128i pairs = _mm_and_si128(_mm_cmpeq_epi16(block, _mm_set1_epi16(u'\n')),
                                        _mm_cmpeq_epi16(before, _mm_set1_epi16(u'\r')));
    // Two mask bits for each unit.
    return std::popcount(unsigned(_mm_movemask_epi8(pairs))) / 2;
}
#endif

// The characters of a text made only of such code units, which every prompt's
// token estimate counts over the whole history: no boundary finder is needed,
// and the units are checked eight at a time where the processor can. None when
// another code unit is in it.
std::optional<qsizetype> plainCount(QStringView text) {
    const char16_t* const units = text.utf16();
    const qsizetype size = text.size();
    qsizetype pairs = 0;
    // The blocks begin at the second unit, so each has a unit before it.
    qsizetype i = std::min<qsizetype>(size, 1);
    if (!plainUnits(units, 0, i, pairs)) {
        return std::nullopt;
    }
#if defined(__SSE2__)
    for (; size - i >= 8; i += 8) {
        const int blockPairs = plainBlockPairs(units + i);
        if (blockPairs < 0) {
            return std::nullopt;
        }
        pairs += blockPairs;
    }
#endif
    if (!plainUnits(units, i, size, pairs)) {
        return std::nullopt;
    }
    return size - pairs;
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

// The finder reads out every unit of what it is given before its first step,
// and the start of a long answer is all that is wanted of it: it is given a
// stretch of the start, twice as long each time the n-th boundary does not
// fall inside it. Cutting a text changes no boundary before its last unit.
QString prefix(const QString& text, qsizetype n) {
    if (n <= 0) {
        return {};
    }
    for (qsizetype stretch = std::max<qsizetype>(64, 4 * n);; stretch *= 2) {
        const bool whole = stretch >= text.size();
        const qsizetype length = whole ? text.size() : stretch;
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.constData(), length);
        qsizetype position = 0;
        qsizetype found = 0;
        while (found < n && (position = finder.toNextBoundary()) >= 0) {
            ++found;
        }
        if (found == n && (whole || position < length)) {
            return text.left(position);
        }
        if (whole) {
            return text;
        }
    }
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
