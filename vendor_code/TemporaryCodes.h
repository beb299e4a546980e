#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "db/DataAccess.h"

namespace vendor_code {

// `count` codes that no vendor column holds, for a rename that must pass
// through a code of its own (a cycle's break): ASCII, one prefix ("~Q", or
// the next one free) and a base-36 counter, zero-padded to the width of the
// narrowest vendor column (PROVIDER_ID, PROVIDER_IDAC, CENTER_PROVIDERID of
// every table the passes list), so every column can hold them and a CHAR
// column holds them unpadded. A prefix that any row of those columns or any
// code of `avoid` begins with is passed over, and so is one whose codes the
// check of a vendor column's domain refuses. The database is asked once for
// the columns and once per chunk of them for each prefix tried, however many
// codes are asked for, and once per checked domain for the prefix taken.
//
// Throws std::runtime_error (for the operator) when the narrowest column is
// too narrow for that many codes, a vendor column is not text, every prefix
// is in use, or a domain's check refuses every prefix free; a db::DbError as
// the database raises it.
std::vector<std::string> pickTemporaryCodes(db::DataAccess& data, std::size_t count,
                                            const std::vector<std::string>& avoid);

}  // namespace vendor_code
