#include "VendorCodeMaintenance.h"

namespace vendor_code {

// Wired to the window now; the lookup and the update procedure fill these.
void VendorCodeMaintenance::OldCodeExit() {}

void VendorCodeMaintenance::UpdateClick() {}

}  // namespace vendor_code
