#pragma once

#include <QString>

namespace tolva {

// Credentials told by their shape alone, for the values that carry no secret
// word and that the masking of texts (SecretMasking::maskText) lets pass: they
// are whole secrets, and are kept from children and from the model as such.
namespace CredentialValues {

// Whether `value` is or holds one of these:
// - a JSON web token (or an encrypted one): dot-separated base64url parts whose
//   first decodes to a JSON object naming its algorithm, whatever the parts
//   begin with;
// - a storage or service bus connection string with AccountKey=,
//   SharedAccessKey= or SharedAccessSignature=;
// - a cluster's configuration with its users' credentials (a kubeconfig);
// - base64 that decodes to any of these, to a PEM block, or to a text the
//   masking finds a secret in (a service account's JSON with its private key).
bool isCredential(const QString& value);

} // namespace CredentialValues

} // namespace tolva
