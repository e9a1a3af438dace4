#pragma once

#include <QString>

namespace tolva {

class FileSightings;

// The user's git identity as a confined run sees it: a commit there takes its
// author from the home's .gitconfig, which may also hold tokens (a URL's
// credentials in url.<base>.insteadOf, http.extraHeader, a credential
// helper's settings). The run is shown, in its place, a file written for it
// that holds the user's name and address alone, as git gives them from the
// user's own settings (~/.gitconfig and ~/.config/git/config, with what they
// include).
namespace GitIdentity {

// The file, in Tolva's private temporary folder, rewritten only where what it
// holds changed; none where git names no identity or the file cannot be
// written. `seen`, where given, records the settings files it was read from.
QString file(FileSightings* seen = nullptr);

// The settings text that names `name` and `email` (either may be empty),
// each quoted as git reads it; empty when both are.
QByteArray text(const QString& name, const QString& email);

} // namespace GitIdentity

} // namespace tolva
