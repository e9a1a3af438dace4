#pragma once

// Pictures of views taken on a real X server (tests/support/with-xvfb), each in
// a top-level window of a fixed size in the light theme, kept as PNG files
// under the build folder's screenshots/ for a person to look at. A picture is
// only kept of a view that shows what its state must show, so a broken view
// fails its case instead of leaving an empty picture behind.

#include "os/user_defaults.h"
#include "ui/kit/theme_manager.h"
#include "ui/shown_picture.h"

#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>

namespace tolva::test {

// The light theme over settings of its own, for the views a case builds.
class LightTheme {
public:
    LightTheme();
    ThemeManager& operator*() { return theme_; }
    ThemeManager* operator->() { return &theme_; }

private:
    QTemporaryDir directory_;
    UserDefaults defaults_;
    ThemeManager theme_;
};

// The window size of a side panel's pictures.
inline constexpr QSize kPanelSize{340, 520};

// Shows `panel` at kPanelSize and runs the event loop until `settled` holds: for
// a panel that loads as it comes on screen, before its state is arranged further.
void showSettled(QWidget& panel, const std::function<bool()>& settled);

// Shows `window` in the theme's appearance as a top-level window of `size` (an
// empty size keeps the window's own, for popups), waits until the server has
// exposed it, grabs it and saves <build>/tests/ui/screenshots/screenshots/<name>.png.
// `keyText` must be among `texts()` (shownTexts of the window when none is
// given) and the picture must hold more than one colour.
void saveScreenshot(QWidget& window, ThemeManager& theme, const QString& name, QSize size,
                    const QString& keyText, const std::function<QStringList()>& texts = {});

// One picture of a table: `take` builds its own fixture and view in a state and
// hands the view to saveScreenshot under `name`.
struct ScreenshotCase {
    const char* name;
    void (*take)(const QString& name);
};

inline std::string screenshotCaseName(const ::testing::TestParamInfo<ScreenshotCase>& info) {
    return info.param.name;
}

inline void PrintTo(const ScreenshotCase& shot, std::ostream* out) {
    *out << shot.name;
}

} // namespace tolva::test
