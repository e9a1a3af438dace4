#include "ui/shell/software_update_service.h"

#include "os/tolva_logger.h"

namespace tolva {

void SoftwareUpdateService::checkForUpdates() {
    qCInfo(TolvaLogger::general) << "Update check requested; updates come from the system's package manager";
}

} // namespace tolva

#include "moc_software_update_service.cpp"
