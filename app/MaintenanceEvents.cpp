/*
 * Forwards the window's two events to one maintenance object built on the caller's data access and
 * form.
 */
#include "app/MaintenanceEvents.h"

namespace app {

MaintenanceEvents::MaintenanceEvents(db::DataAccess& data, vendor_code::VendorCodeForm& form)
    : m_maintenance(data, form) {}

void MaintenanceEvents::oldCodeExit() { m_maintenance.oldCodeExit(); }

void MaintenanceEvents::updateClick() { m_maintenance.updateClick(); }

}  // namespace app
