/*
 * The thread's isConnected() call makes the connection; destroying the jthread joins it.
 */
#include "os/session_bus_preload.h"

#include <QDBusConnection>

namespace tolva {

SessionBusPreload::SessionBusPreload()
    : connecting_([] { (void)QDBusConnection::sessionBus().isConnected(); }) {}

SessionBusPreload::~SessionBusPreload() = default;

} // namespace tolva
