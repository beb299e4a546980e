#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/DataAccess.h"
#include "vendor_code/TVendorCodeRequest.h"
#include "vendor_code/VendorCodeForm.h"

namespace vendor_code {

// A table that the merge-mode rename pass passed over, and what it left.
struct SkippedTable {
    std::string name;  // for the operator (UTF-8, padding removed)
    // The column of the statement that failed. PROVIDER_ID: nothing of the
    // table moved. CENTER_PROVIDERID: its vendor code moved, its center
    // vendor code did not.
    std::string column;
    // The key the moved rows would have duplicated, when that was the cause.
    std::string uniqueKey;
    // Otherwise the failure in the server's own words.
    std::string reason;
    // Another user held rows of the table (the statement met them and gave
    // up): the report says so in its own words.
    bool lockConflict = false;
    // The connection was lost while the server may have been committing the
    // statement: whether the table's rows moved cannot be known here.
    bool outcomeUnknown = false;
};

struct PassProgress;

// Moves PROVIDER_ID from the old code to the new one in every table that
// has it. In merge mode PROVIDER keeps its row, and each other table is
// handled inside a guard: a table that fails is passed over and added to
// `skipped` as it happens, so that a later failure of the pass itself
// leaves the list of what was passed over before it.
void renamePass(db::DataAccess& data, Gauge& gauge, const TVendorCodeRequest& request,
                std::vector<SkippedTable>& skipped, PassProgress* progress = nullptr);

// Gives PROVIDER_IDAC the new code in every row whose PROVIDER_ID has it.
// In merge mode it first reads the row the rename pass left current.
void accountAttributionPass(db::DataAccess& data, Gauge& gauge, const TVendorCodeRequest& request,
                            PassProgress* progress = nullptr);

// The center vendor pass's fixed tables, in the order it updates them.
inline constexpr std::array<const char*, 4> kCenterTables = {"PROVIDER", "UPAY_TOTAL",
                                                             "UPAY_SUB_TEMP", "UPAY_SUB"};

// Moves CENTER_PROVIDERID from the old code to the new one: in normal mode
// over the catalogue's tables but PROVIDER, then in both modes over the
// four fixed tables, PROVIDER first. A fixed table's statement is the one
// the merge guard may have passed over in the rename pass: once it has run
// here, the table is taken off `skipped`, for its center code has moved.
void centerVendorPass(db::DataAccess& data, Gauge& gauge, const TVendorCodeRequest& request,
                      PassProgress* progress = nullptr,
                      std::vector<SkippedTable>* skipped = nullptr);

enum class Pass { Rename, AccountAttribution, CenterVendor };

// A pass's key in a statement's meaning (db::Update::pass), in the run
// journal and in the preview's reports: "rename", "account-attribution",
// "center-vendor"; and back (nothing for an unknown key).
const char* passKey(Pass pass);
std::optional<Pass> passFromKey(std::string_view key);

// How far the passes got, kept up to date as they go, so that an update cut
// short can say where it stopped and the operator can finish it.
struct PassProgress {
    std::vector<Pass> due;    // the passes the request asks for, in order
    std::size_t started = 0;  // how many of them have started
    // The last table the running pass finished with (for the operator,
    // padding removed); empty before its first one. In a merge, a table
    // passed over counts as finished: the report names it.
    std::string lastTableDone;
};

// The passes the request asks for, in the order the update procedure runs
// them; `starting`, when given, hears of each pass before it runs, so that
// whoever watches the statements can tell which pass sent them; `progress`,
// when given, follows them.
//
// Under SQL dialects 1 and 2 every table name the passes will write is
// checked first: one that cannot be written bare (lower case, a blank, a
// reserved word) would name another table or none, so the update is
// refused with a DbError before any of its statements runs.
void runPasses(db::DataAccess& data, Gauge& gauge, const TVendorCodeRequest& request,
               std::vector<SkippedTable>& skipped,
               const std::function<void(Pass)>& starting = nullptr,
               PassProgress* progress = nullptr);

}  // namespace vendor_code
