#pragma once

#include <QString>

namespace tolva::AppVersion {

// This build's version: the project's version in its build files ("0.1.0").
QString built();

// What every place that names the version shows: the application's version
// once the program has set it (to built()), else built() itself.
QString shown();

} // namespace tolva::AppVersion
