#pragma once

#include <QString>
#include <QStringView>

namespace tolva::SecretVariableNames {

// Shown in place of a secret-looking variable's value.
inline const QString kMask = QStringLiteral("********");

// Whether an environment variable's name suggests that its value is a secret:
// it holds KEY, TOKEN, SECRET, PASS, CREDENTIAL, AUTH, COOKIE, SESSION or PRIVATE
// in any case. It errs towards masking (KEYBOARD, XAUTHORITY and
// DBUS_SESSION_BUS_ADDRESS count too): a harmless value hidden costs less than
// a key shown to the model.
bool looksSecret(QStringView name);

// "NAME=value" for the tools that show variables to the model, with a non-empty
// value of a secret-looking name replaced by kMask, and the secrets written
// inside any other value (the password of a URL, a token in a query, a PEM
// block...) masked as SecretMasking::maskText masks them.
QString displayedAssignment(const QString& name, const QString& value);

} // namespace tolva::SecretVariableNames
