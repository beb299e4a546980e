#pragma once

#include <string>
#include <vector>

#include "vendor_code/Passes.h"

namespace vendor_code {

// The notice that tells the operator which tables a merge passed over: one
// line per table under what it kept of the old vendor (its vendor code, or
// only its center vendor code), with the key that blocked it or the
// server's words. Empty when nothing was passed over.
std::string mergeReport(const std::vector<SkippedTable>& skipped);

}  // namespace vendor_code
