#pragma once

#include <QString>
#include <optional>

namespace tolva::DesktopApplications {

// The desktop entry of the application called `name` in the XDG application
// folders (the user's first): "<name>.desktop", else the first entry, in name
// order, whose Name is exactly `name`. Hidden entries and entries that are not
// applications do not count. Nothing for a name with "/", which would reach
// outside the folders.
std::optional<QString> find(const QString& name);

} // namespace tolva::DesktopApplications
