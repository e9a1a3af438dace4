/*
 * Judges environment variables by name and by value, and writes them out with their secrets
 * masked. The name tests look only at fixed word lists. The value tests ask SecretMasking first
 * for secrets written inside a text, and CredentialValues only where that found nothing.
 */
#include "tools/exec/secret_variable_names.h"

#include "tools/credential_values.h"
#include "tools/secret_masking.h"

#include <algorithm>
#include <array>

namespace tolva::SecretVariableNames {

bool looksSecret(QStringView name) {
    static constexpr std::array<QStringView, 9> kWords{
        u"KEY", u"TOKEN", u"SECRET", u"PASS", u"CREDENTIAL", u"AUTH", u"COOKIE", u"SESSION", u"PRIVATE",
    };
    // A word counts anywhere in the name, not just between underscores, so MONKEY_COUNT matches
    // through KEY.
    return std::any_of(kWords.begin(), kWords.end(),
                       [name](QStringView word) { return name.contains(word, Qt::CaseInsensitive); });
}

bool isSessionAddress(QStringView name) {
    static constexpr std::array<QStringView, 14> kAddresses{
        u"DBUS_SESSION_BUS_ADDRESS", u"XAUTHORITY",        u"ICEAUTHORITY",        u"SSH_AUTH_SOCK",
        u"SESSION_MANAGER",          u"DESKTOP_SESSION",   u"GDMSESSION",          u"XDG_SESSION_ID",
        u"XDG_SESSION_TYPE",         u"XDG_SESSION_CLASS", u"XDG_SESSION_DESKTOP", u"XDG_SESSION_PATH",
        u"GNOME_KEYRING_CONTROL",    u"GPG_AGENT_INFO",
    };
    // The whole name must match in exact case, unlike in looksSecret.
    return std::find(kAddresses.begin(), kAddresses.end(), name) != kAddresses.end();
}

bool holdsCredential(QStringView name, const QString& value) {
    // With no value there is nothing to hold, even under a name like MYSQL_PWD.
    if (value.isEmpty()) {
        return false;
    }
    // A data source name carries its key in its user part even without one.
    if (name.endsWith(u"_PWD", Qt::CaseInsensitive) || name.endsWith(u"DSN", Qt::CaseInsensitive)) {
        // The underscore keeps the shell's plain PWD out, while a variable called just DSN counts.
        return true;
    }
    bool masked = false;
    SecretMasking::maskText(value, &masked);
    return masked || CredentialValues::isCredential(value);
}

QString displayedAssignment(const QString& name, const QString& value) {
    // An empty value stays visible as "NAME=", whatever the name.
    if (!value.isEmpty() && looksSecret(name)) {
        return name + u'=' + kMask;
    }
    // An ordinary name may still hold a credential: DATABASE_URL=postgres://u:pw@host,
    // or a whole one that only its shape tells.
    bool masked = false;
    QString shown = SecretMasking::maskText(value, &masked);
    if (!masked && CredentialValues::isCredential(value)) {
        shown = kMask;
    }
    return name + u'=' + shown;
}

} // namespace tolva::SecretVariableNames
