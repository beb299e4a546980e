#pragma once

#include <ibase.h>

namespace db {

// The status vector every client-library call fills in.
using Status = ISC_STATUS[ISC_STATUS_LENGTH];

// True when the call that filled `status` failed; a warning is no failure.
inline bool failed(const ISC_STATUS* status) { return status[0] == isc_arg_gds && status[1] != 0; }

}  // namespace db
