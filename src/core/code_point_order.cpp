/*
 * Compares strings by their NFC code points, so a composed é and an e with a combining accent
 * count as equal.
 */
#include "core/code_point_order.h"

#include <QList>
#include <algorithm>

namespace tolva {

bool codePointLess(const QString& a, const QString& b) {
    const QList<uint> left = a.normalized(QString::NormalizationForm_C).toUcs4();
    const QList<uint> right = b.normalized(QString::NormalizationForm_C).toUcs4();
    return std::lexicographical_compare(left.cbegin(), left.cend(), right.cbegin(), right.cend());
}

} // namespace tolva
