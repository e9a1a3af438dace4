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

// Whether the variable is one of the desktop session's addresses that merely look
// secret (DBUS_SESSION_BUS_ADDRESS, XAUTHORITY, SSH_AUTH_SOCK, XDG_SESSION_TYPE
// ...): they name a bus, a socket or a file, which a child needs to reach the
// session, and hold no secret themselves.
bool isSessionAddress(QStringView name);

// Whether a variable holds a credential whatever its name says: a password by
// a name that carries none of the words above (MYSQL_PWD, *_DSN), a value in
// which a secret is written (SecretMasking::maskText finds one: a URL with a
// password, a webhook address, a provider key...), or a value that is a
// credential by its shape (CredentialValues: any JSON web token, a connection
// string with its key, base64 of a kubeconfig, a PEM or a key's JSON).
bool holdsCredential(QStringView name, const QString& value);

// "NAME=value" for the tools that show variables to the model, with a non-empty
// value of a secret-looking name, or one that is a credential by its shape,
// replaced by kMask, and the secrets written
// inside any other value (the password of a URL, a token in a query, a PEM
// block...) masked as SecretMasking::maskText masks them.
QString displayedAssignment(const QString& name, const QString& value);

} // namespace tolva::SecretVariableNames
