#include "vendor_code/Messages.h"

namespace vendor_code {

std::string withArguments(std::string text, const std::vector<std::string>& arguments) {
    // One scan: an argument that itself holds "%2" (a typed code may) stays as typed.
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9') {
            const auto n = static_cast<std::size_t>(text[i + 1] - '1');
            if (n < arguments.size()) {
                out += arguments[n];
                ++i;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

}  // namespace vendor_code
