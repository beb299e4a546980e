#include "tools/bench/ReportSection.h"

#include <string_view>

namespace bench {

std::string withSection(const std::string& report, const std::string& section) {
    static constexpr std::string_view kClosingLine = "\nEvery run's figures are in";
    // The section starts with the blank line before its heading; the one it replaces did too.
    const std::string heading = section.substr(0, section.find('\n', 1) + 1);
    const std::size_t from = report.find(heading);
    if (from == std::string::npos) {
        std::size_t at = report.rfind(kClosingLine);
        if (at == std::string::npos) at = report.size();
        return report.substr(0, at) + section + report.substr(at);
    }
    // It ends where the next section begins, or at the closing line.
    std::size_t to = report.find("\n## ", from + heading.size());
    if (to == std::string::npos) to = report.find(kClosingLine, from + heading.size());
    if (to == std::string::npos) to = report.size();
    return report.substr(0, from) + section + report.substr(to);
}

}  // namespace bench
