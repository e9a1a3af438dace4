/*
 * Runs the stored action on activate(), or nothing when none is set; start() only logs.
 */
#include "ui/shell/global_hotkey.h"

#include "os/tolva_logger.h"

namespace tolva {

void GlobalHotkey::start() {
    qCInfo(TolvaLogger::general) << "GlobalHotkey: no key grab available on this desktop; not listening";
}

void GlobalHotkey::activate() const {
    if (onActivate_) {
        onActivate_();
    }
}

} // namespace tolva
