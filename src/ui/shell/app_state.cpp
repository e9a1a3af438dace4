#include "ui/shell/app_state.h"

#include "ui/shell/app_settings.h"

namespace tolva {

AppState::AppState(ChatViewModel::Dependencies chat)
    : defaults_(chat.defaults), themeManager_(defaults_), frameLoop_(FrameLoopService::shared()),
      viewModel_(chat), layoutOptions_(LayoutOptions::shared()) {}

bool AppState::showMenuBarExtra() const {
    return AppSettings::showMenuBarExtra(defaults_);
}

bool AppState::enableMCPServer() const {
    return AppSettings::enableMCPServer(defaults_);
}

} // namespace tolva
