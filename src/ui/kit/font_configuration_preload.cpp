/*
 * Runs fontconfig's initialisation on a std::jthread, whose destructor joins it.
 */
#include "ui/kit/font_configuration_preload.h"

#include <fontconfig/fontconfig.h>

namespace tolva {

FontConfigurationPreload::FontConfigurationPreload() : loader_([] { FcInit(); }) {}

FontConfigurationPreload::~FontConfigurationPreload() = default;

} // namespace tolva
