#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

namespace tolva {

// The places of the user's that hold credentials: keys, tokens, passwords,
// logins, cookies and keyrings, and Tolva's own data. One table serves every
// guard of them: no tool reads one unless the user always allows it, and no
// confined program finds one, even inside a folder it is shown.
namespace CredentialPlaces {

// Each place as an absolute path under the current HOME and XDG folders, as
// named (links not followed), whether it exists or not: folders and files.
QStringList named();

// The same by their real paths, each once, with the real path of every named
// place that is a link; what does not exist is kept as named.
QStringList real();

// Whether the absolute, clean, real `path` is a credential place or lies
// beneath one, by whole components, under the places' real paths as well as
// as named.
bool holds(QStringView path);

} // namespace CredentialPlaces

} // namespace tolva
