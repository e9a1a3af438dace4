#pragma once

#include <QString>

namespace tolva {

namespace WelcomeProjectDefaults {
// ~/Developer when something exists there, else the home folder.
QString location();
// `path` with the home folder written "~".
QString abbreviatingWithTilde(const QString& path);
// `folder` and `name` joined by exactly one "/".
QString appendingComponent(const QString& folder, const QString& name);
} // namespace WelcomeProjectDefaults

} // namespace tolva
