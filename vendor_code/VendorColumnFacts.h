#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "db/DataAccess.h"
#include "vendor_code/BatchRun.h"

namespace vendor_code {

// What the catalogue says about the tables the passes list that decides how
// the batched run may send their statements.
CatalogueFacts vendorColumnFacts(db::DataAccess& data);

// How many codes one batched statement may move in a table's column, within
// the server's limits for that column's width.
std::function<std::size_t(const std::string& table, const std::string& column)>
valuesPerStatementIn(db::DataAccess& data);

}  // namespace vendor_code
