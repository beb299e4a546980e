#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "vendor_code/Passes.h"

namespace preview {

// One UPDATE the update procedure sent, as the preview saw it run.
struct StatementRecord {
    vendor_code::Pass pass = vendor_code::Pass::Rename;
    std::string table;   // as the catalogue names it (UTF-8, padding removed)
    std::string column;  // the column it sets
    // The server's count of the rows it changed; none when it failed.
    std::optional<std::int64_t> rows;
    // The failure's text, as the error box or the merge report would carry it.
    std::optional<std::string> error;
    // The merge guard caught the failure: the real run passes the table over.
    bool passedOver = false;
    // Another transaction held rows the statement had to change, longer than
    // the preview's time for waiting lasted: the real run would wait for
    // them (WaitOnLocks=True), so what it would then do is not known.
    bool locked = false;
    // The gauge as the window would show it while the statement runs.
    int gaugeValue = 0;
    int gaugeMax = 0;
    // Another transaction held rows the statement had to change, whether the
    // real run waits for them (`locked`) or, under WaitOnLocks=False, fails
    // there at once with `error`, as the preview's statement did.
    bool rowsHeld = false;
};

// The error of a statement that met rows another transaction held.
inline constexpr const char* kRowsLocked = "could not preview: rows locked by another transaction";

const char* passName(vendor_code::Pass pass);

}  // namespace preview
