/*
 * Sorts screen text into a surface by searching it for fixed phrases. classify() settles on one
 * surface, while evidence() lists the phrases found for a given one. Both lower-case the text and
 * draw on phrasesOf(), so they agree on what matches.
 */
#include "tools/dispatch/surface_classifier.h"

#include <QStringView>
#include <span>

namespace tolva::SurfaceClassifier {

namespace {

// Phrases in these tables must be lower case, as only the screen text is lowered before the
// search.
constexpr QStringView kSecretsPhrases[] = {
    u"api key",     u"secret key",      u"seed phrase",   u"access token",
    u"private key", u"recovery phrase", u"client secret", u"secret access key",
};

constexpr QStringView kPaymentPhrases[] = {
    u"card number",   u"cvv",         u"cvc",         u"expiration date", u"billing address",
    u"security code", u"card holder", u"credit card", u"debit card",
};

constexpr QStringView kAuthPhrases[] = {
    u"sign in",       u"log in",        u"two-factor", u"enter your password",   u"verification code",
    u"one-time code", u"authenticator", u"2fa code",   u"confirm your password",
};

std::span<const QStringView> phrasesOf(Surface surface) {
    switch (surface) {
    case Surface::secrets:
        return kSecretsPhrases;
    case Surface::payment:
        return kPaymentPhrases;
    case Surface::auth:
        return kAuthPhrases;
    case Surface::neutral:
        break;
    }
    return {};
}

} // namespace

Surface classify(const QString& screenText) {
    const QString lowered = screenText.toLower();
    // This order sets the priority, not the enum's: a text with both "Card number" and "API key"
    // gives secrets.
    for (const Surface surface : {Surface::secrets, Surface::payment, Surface::auth}) {
        for (const QStringView phrase : phrasesOf(surface)) {
            if (lowered.contains(phrase)) {
                return surface;
            }
        }
    }
    return Surface::neutral;
}

QStringList evidence(const QString& screenText, Surface surface) {
    const QString lowered = screenText.toLower();
    QStringList found;
    for (const QStringView phrase : phrasesOf(surface)) {
        if (lowered.contains(phrase)) {
            // Adds the table's lower-case form, once per phrase however often it occurs.
            found.append(phrase.toString());
        }
    }
    return found;
}

} // namespace tolva::SurfaceClassifier
