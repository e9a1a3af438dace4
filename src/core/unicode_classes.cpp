/*
 * Classifies a code point by its Unicode general category, accepting letters, marks and numbers
 * and refusing everything else.
 */
#include "core/unicode_classes.h"

#include <QChar>

namespace tolva::UnicodeClasses {

bool isLetterMarkOrDigit(char32_t c) {
    switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    // Underscore and hyphen are punctuation, so they end here, as spaces do.
    default:
        return false;
    }
}

} // namespace tolva::UnicodeClasses
