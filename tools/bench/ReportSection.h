#pragma once

#include <string>

namespace bench {

// `report` with the section of `section`'s heading (its first line after the blank one it
// starts with) replaced by `section`, or `section` added before the closing line when the report
// has no such section; everything else as it was.
std::string withSection(const std::string& report, const std::string& section);

}  // namespace bench
