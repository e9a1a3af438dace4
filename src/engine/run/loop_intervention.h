#pragma once

#include "brain/cognitive_loop_detector.h"

#include <QString>

namespace tolva {

// What the model is told, as a system message, when the loop detector has caught
// it repeating itself.
namespace LoopIntervention {

// One line beginning "LOOP DETECTED: ".
QString text(PivotStrategy strategy);

} // namespace LoopIntervention

} // namespace tolva
