#pragma once

#include "app/VendorCodeEvents.h"
#include "vendor_code/VendorCodeMaintenance.h"

namespace app {

// The window's events as the tool runs them: the vendor-code maintenance.
class MaintenanceEvents : public VendorCodeEvents {
public:
    MaintenanceEvents(db::DataAccess& data, vendor_code::VendorCodeForm& form);

    void oldCodeExit() override;
    void updateClick() override;

private:
    vendor_code::VendorCodeMaintenance m_maintenance;
};

}  // namespace app
