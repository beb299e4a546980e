#pragma once

#include "DataAccess.h"
#include "VendorCodeForm.h"

namespace vendor_code {

// The two events of the window that enter the maintenance logic. Both run
// synchronously to their end inside the event; failures rise to the
// caller (the event loop's error box), AbortSilently included.
class VendorCodeMaintenance {
public:
    VendorCodeMaintenance(db::DataAccess& data, VendorCodeForm& form)
        : m_data(data), m_form(form) {}

    // Leaving the old code box: look the vendor up.
    void oldCodeExit();
    // Pressing OK: validate, decide the mode, run the passes.
    void updateClick();

private:
    db::DataAccess& m_data;
    VendorCodeForm& m_form;
};

}  // namespace vendor_code
