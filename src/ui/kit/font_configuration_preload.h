#pragma once

#include <thread>

namespace tolva {

// Loads the desktop's font configuration (fontconfig's files and caches) on a
// thread of its own. The main window's first layout measures the menu bar's
// titles, and loading the configuration there kept the window from mapping for
// several milliseconds; made right after the QApplication, the load runs beside
// the rest of the start (the single-instance claim, the window's construction),
// and the first measure finds it done. Begun any earlier, it slowed the
// QApplication's own set-up, which loads the platform plugins, on a busy
// machine. fontconfig loads its configuration once per process and may be
// called from any thread: should the GUI thread ask first, it loads the
// configuration itself, as it would without this.
class FontConfigurationPreload {
public:
    FontConfigurationPreload();
    // Waits for the load to end.
    ~FontConfigurationPreload();
    FontConfigurationPreload(const FontConfigurationPreload&) = delete;
    FontConfigurationPreload& operator=(const FontConfigurationPreload&) = delete;

private:
    std::jthread loader_;
};

} // namespace tolva
