#include "MaintenanceEvents.h"

namespace app {

MaintenanceEvents::MaintenanceEvents(db::DataAccess& data, vendor_code::VendorCodeForm& form)
    : m_maintenance(data, form) {}

void MaintenanceEvents::OldCodeExit() { m_maintenance.OldCodeExit(); }

void MaintenanceEvents::UpdateClick() { m_maintenance.UpdateClick(); }

}  // namespace app
