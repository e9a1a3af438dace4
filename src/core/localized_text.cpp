#include "core/localized_text.h"

#include <QLocale>

namespace tolva::LocalizedText {

namespace {

// The locale's lower case first (it knows the Turkish dotless i), then Unicode's
// folding for what lower case leaves apart ("ß" and "SS", final and medial sigma).
QString folded(QStringView text, const QLocale& locale) {
    return locale.toLower(text.toString().normalized(QString::NormalizationForm_C)).toCaseFolded();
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
