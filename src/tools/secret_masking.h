#pragma once

#include <QString>
#include <QStringView>

namespace tolva {

// Finds the secrets written inside a text (a command line, a URL, a request body,
// an environment value) for the places that show such texts to a person or to
// the model: approval texts and the environment listing. It errs towards
// masking: a harmless word hidden costs less than a password shown.
namespace SecretMasking {

// Shown in place of a secret.
inline const QString kMask = QStringLiteral("•••");

// Whether a name (a JSON member, a query parameter, a variable, an option) says
// that its value is a secret: it holds password, passwd, passphrase, secret,
// token, api key, access key, private key, credential(s), signature, cookie,
// authorization or auth as a word of its own, in any letter case.
bool isSecretName(QStringView name);

// The text with each secret in it replaced by kMask, and what stands around it
// kept:
// - a URL's user information: the password after a colon, or all of it when it
//   has no colon (a token used as the user name);
// - query parameters with secret names, and the signature parameter "sig";
// - bearer and basic credentials, and header lines that carry keys or cookies;
// - assignments and options whose names are secret (DB_PASSWORD=..., --api-key ...);
// - the password option of programs that take one on their command line: -p<pw>
//   and -p <pw> for the MySQL and MariaDB clients, sshpass and 7-Zip and the
//   login sub-command of docker, podman, nerdctl, helm and az, -P for zip,
//   unzip, sqlcmd and bcp, -a for redis-cli, -w for the LDAP clients, -k of
//   openssl enc, the password of curl's -u/--user user:pw and of the SMB
//   clients' -U user%pw, and the token vault login takes;
// - provider keys standing alone, by their prefixes: sk-, sk-ant-, ghp_,
//   github_pat_, xoxb-, glpat-, npm_, hf_, sk_live_, AKIA, AIza and the like,
//   and vault tokens (s., hvs.);
// - JSON web tokens, webhook addresses (the path past the hook's own part)
//   and openssl's pass:<password>;
// - string members with secret names inside JSON text, escaped or not;
// - the body of every PEM block, up to its END line or the end of the text.
// `masked` (when given) tells whether anything was.
QString maskText(const QString& text, bool* masked = nullptr);

} // namespace SecretMasking

} // namespace tolva
