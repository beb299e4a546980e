#pragma once

#include <string>
#include <vector>

#include "DataAccess.h"
#include "TVendorCodeRequest.h"
#include "VendorCodeForm.h"

namespace vendor_code {

// A table that the merge-mode rename pass could not move, and why.
struct SkippedTable {
    std::string name;  // for the operator (UTF-8, padding removed)
    std::string reason;
};

// Moves PROVIDER_ID from the old code to the new one in every table that
// has it. In merge mode PROVIDER keeps its row, and each other table is
// handled inside a guard: a table that fails is passed over and reported
// in the result instead of ending the procedure.
std::vector<SkippedTable> RenamePass(db::DataAccess& data, Gauge& gauge,
                                     const TVendorCodeRequest& request);

// Gives PROVIDER_IDAC the new code in every row whose PROVIDER_ID has it.
// In merge mode it first reads the row the rename pass left current.
void AccountAttributionPass(db::DataAccess& data, Gauge& gauge, const TVendorCodeRequest& request);

// Moves CENTER_PROVIDERID from the old code to the new one: in normal mode
// over the catalogue's tables but PROVIDER, then in both modes over the
// four fixed tables, PROVIDER first.
void CenterVendorPass(db::DataAccess& data, Gauge& gauge, const TVendorCodeRequest& request);

}  // namespace vendor_code
