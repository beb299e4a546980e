#pragma once

#include <functional>
#include <memory>

#include "db/DataAccess.h"
#include "vendor_code/VendorCodeForm.h"

namespace app {

// The two events of the window that enter the vendor-code maintenance.
class VendorCodeEvents {
public:
    virtual ~VendorCodeEvents() = default;
    // The focus has left the old code box for another control of the window.
    virtual void oldCodeExit() = 0;
    // OK was pressed.
    virtual void updateClick() = 0;
};

// Makes what the two events run, over the window's database and its narrow
// interface. The window uses the tool's own maintenance unless given another
// (tests stand in for the lookup this way).
using VendorCodeEventsFactory = std::function<std::unique_ptr<VendorCodeEvents>(
    db::DataAccess& data, vendor_code::VendorCodeForm& form)>;

}  // namespace app
