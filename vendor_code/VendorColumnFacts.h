#pragma once

#include "db/DataAccess.h"
#include "vendor_code/BatchRun.h"

namespace vendor_code {

// What the catalogue says about the tables the passes list that decides how
// the batched run may send their statements: the vendor columns' widths,
// the views and the tables they are drawn from, the UPDATE triggers and what
// they reach. Two SELECTs through the shared reader, a third where a table
// has an UPDATE trigger.
CatalogueFacts vendorColumnFacts(db::DataAccess& data);

}  // namespace vendor_code
