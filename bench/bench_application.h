#pragma once

#include <QCoreApplication>

namespace tolva::bench {

// Sockets, timers, co_await and the view model need an application; the
// benchmark main does not make one.
inline void ensureApplication() {
    static int argc = 1;
    static char name[] = "tolva_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
}

} // namespace tolva::bench
