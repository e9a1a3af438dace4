#pragma once

#include "tools/judged_call.h"

#include <QJsonObject>
#include <QString>

namespace tolva::ApprovalText {

// How many characters of a call's arguments an approval shows.
inline constexpr qsizetype kArgumentsShown = 200;

// "<tool>: " and the first 200 characters of the call's argument text. Values that
// look secret (passwords, tokens, keys, authorization, cookies, the values of
// environment variables and header fields, a stored keychain value) are masked,
// and so are secrets written inside any text value (SecretMasking::maskText: URL
// credentials, key parameters, bearer credentials, secret variables and options,
// the passwords of mysql, sshpass, curl -u and the like, secret JSON members,
// PEM blocks): the text then shows the arguments re-encoded with "•••" in their
// place, masked before it is cut.
QString daemonAction(const QString& toolName, const QString& argumentsText, const QJsonObject& arguments);

// The effects of a call for an approval that names the call: a line for each
// program it starts (its command, secrets masked), each place it writes outside
// the project and the host it sends to; empty when it has none of these.
QString effects(const JudgedCall& call);

// The arguments with every secret-looking value replaced by "•••"; `masked`
// tells whether anything was.
QJsonObject maskSecrets(const QJsonObject& arguments, bool* masked = nullptr);

} // namespace tolva::ApprovalText
