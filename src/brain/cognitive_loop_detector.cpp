#include "brain/cognitive_loop_detector.h"

namespace tolva {

CognitiveLoopDetector::CognitiveLoopDetector(Configuration configuration) : configuration_(configuration) {}

} // namespace tolva
