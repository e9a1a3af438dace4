#include "tools/exec/secret_variable_names.h"

#include <algorithm>
#include <array>

namespace tolva::SecretVariableNames {

bool looksSecret(QStringView name) {
    static constexpr std::array<QStringView, 9> kWords{
        u"KEY", u"TOKEN", u"SECRET", u"PASS", u"CREDENTIAL", u"AUTH", u"COOKIE", u"SESSION", u"PRIVATE",
    };
    return std::any_of(kWords.begin(), kWords.end(),
                       [name](QStringView word) { return name.contains(word, Qt::CaseInsensitive); });
}

QString displayedAssignment(const QString& name, const QString& value) {
    const bool masked = !value.isEmpty() && looksSecret(name);
    return name + u'=' + (masked ? kMask : value);
}

} // namespace tolva::SecretVariableNames
