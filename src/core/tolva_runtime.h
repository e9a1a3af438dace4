#pragma once

#include <QProcessEnvironment>
#include <QString>

namespace tolva {

// Whether the process runs without a real desktop session (tests, offscreen
// rendering, no GUI application), so that code which needs one (the notification
// server) stays away from it.
class TolvaRuntime {
public:
    TolvaRuntime() = delete;

    // Decided at the first call and fixed for the life of the process, so call it
    // only once the application object exists.
    static bool isHeadless();

    // The rule itself: headless when TOLVA_HEADLESS is set (to any value, the empty
    // text included), when there is no GUI application, or when the Qt platform
    // plugin draws nowhere ("offscreen", "minimal").
    static bool isHeadless(const QProcessEnvironment& environment, const QString& platformName,
                           bool hasGuiApplication);
};

} // namespace tolva
