#pragma once

#include <thread>

namespace tolva {

// Connects to the desktop's session bus on a thread of its own. The main
// window's first show makes the accessibility bridge, which connects to the
// bus and waits for the connection, and the services made after the first
// frame use it too; begun right after the QApplication, the connection is made
// beside the rest of the start and the show finds it ready. Qt makes one
// connection per process however many threads ask for it, so a show that asks
// first simply waits for it, as it would without this.
class SessionBusPreload {
public:
    SessionBusPreload();
    // Waits for the connection attempt to end.
    ~SessionBusPreload();
    SessionBusPreload(const SessionBusPreload&) = delete;
    SessionBusPreload& operator=(const SessionBusPreload&) = delete;

private:
    std::jthread connecting_;
};

} // namespace tolva
