#pragma once
// Stand-in until the plan lands: the shared types only.
#include <string>
#include <string_view>
#include <vector>

#include "vendor_code/TVendorCodeRequest.h"

namespace vendor_code {

struct PlanStep {
    std::string oldCode;
    std::string newCode;
    TVendorCodeMode mode = TVendorCodeMode::Normal;
    int line = 0;
    bool temporary = false;
};

struct Plan {
    std::vector<PlanStep> steps;
    std::vector<std::string> temporaryCodes;
    bool accountAttribution = false;
    bool centerVendor = false;
    TVendorCodeRequest request(std::size_t step) const {
        const PlanStep& s = steps.at(step);
        return {s.oldCode, s.newCode, s.mode, accountAttribution, centerVendor};
    }
};

inline std::string codeKey(std::string_view code) {
    while (!code.empty() && code.back() == ' ') code.remove_suffix(1);
    return std::string(code);
}

}  // namespace vendor_code
