#include "os/gnome_desktop/gnome_desktop.h"

TOLVA_OPTIONAL_MODULE(tolva::GnomeDesktop)
