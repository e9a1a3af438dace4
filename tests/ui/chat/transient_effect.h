#pragma once

#include "ui/kit/scale_button_style.h"

#include <QGraphicsEffect>

namespace tolva::test {

// A press style stays on its button for good; any other graphics effect is a
// transition still running, which a screenshot waits out.
inline bool isTransientEffect(const QGraphicsEffect* effect) {
    return effect && !qobject_cast<const ScaleButtonStyle*>(effect);
}

} // namespace tolva::test
