#pragma once

#include "os/date.h"

namespace tolva::test {

// The moment the dated tests take for now, so the ages they expect never move.
inline const Date kNow = Date::fromReferenceSeconds(800000000);

// A day in seconds, the step of the ages and decays those tests walk through.
inline constexpr double kDay = 86400;

} // namespace tolva::test
