#pragma once

#include <string>

namespace vendor_code {

enum class TVendorCodeMode {
    Normal,  // no vendor has the new code yet
    Merge,   // one has it; the operator ticked the merge and gave the password
};

// One validated request, made once the mode is known and read by the
// passes; nothing changes it while they run.
struct TVendorCodeRequest {
    std::string OldCode;  // exactly as typed; may be empty
    std::string NewCode;  // exactly as typed; never blank
    TVendorCodeMode Mode = TVendorCodeMode::Normal;
    bool ChangeAccountAttribution = false;
    bool ChangeCenterVendor = false;
};

}  // namespace vendor_code
