#include "core/localized_text.h"

#include <QLocale>

namespace tolva::LocalizedText {

namespace {

// The locale's upper case, then its lower case (both know the Turkish dotless i;
// the upper case turns "ß" into "SS"), then Unicode's folding for what lower
// case leaves apart (final and medial sigma).
QString folded(QStringView text, const QLocale& locale) {
    const QString composed = text.toString().normalized(QString::NormalizationForm_C);
    return locale.toLower(locale.toUpper(composed)).toCaseFolded();
}

} // namespace

bool caseInsensitiveContains(QStringView text, QStringView search) {
    if (search.isEmpty()) {
        return true;
    }
    const QLocale locale;
    return folded(text, locale).contains(folded(search, locale));
}

} // namespace tolva::LocalizedText
