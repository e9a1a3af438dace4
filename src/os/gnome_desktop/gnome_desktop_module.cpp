#include "os/gnome_desktop/gnome_desktop.h"

#include <gio/gio.h>
#include <libsecret/secret.h>

namespace tolva {

// GLib registers a type at its first use. The keyring's proxy and the settings'
// backend share some (the D-Bus connection, with its interfaces), and two
// threads meeting them first at once could deadlock in GLib's type system: one
// initialising a class, holding the lock of every class initialisation while it
// waits for a type another thread is registering, and the other, registering
// it, waiting for that lock to add the type's interfaces. The module is made
// once, under its loader's lock, before either side is called: registered here,
// no first use is left to race.
GnomeDesktop::GnomeDesktop() {
    g_type_ensure(G_TYPE_DBUS_CONNECTION);
    g_type_ensure(G_TYPE_DBUS_PROXY);
    g_type_ensure(G_TYPE_SETTINGS);
    g_type_ensure(SECRET_TYPE_SERVICE);
    g_type_ensure(SECRET_TYPE_COLLECTION);
    g_type_ensure(SECRET_TYPE_ITEM);
}

} // namespace tolva

TOLVA_OPTIONAL_MODULE(tolva::GnomeDesktop)
