#pragma once

#include <optional>
#include <string>
#include <vector>

#include "db/DataAccess.h"
#include "programs/preview/StatementRecord.h"
#include "programs/preview/TriggerEffects.h"
#include "vendor_code/Passes.h"
#include "vendor_code/VendorCodeForm.h"

namespace preview {

// The options the command line ticks, as the window's check boxes would be.
struct Ticks {
    bool merge = false;
    bool accountAttribution = false;
    bool centerVendor = false;
};

// What the update procedure would do with these codes and ticks.
struct Outcome {
    // None when it stopped before the passes.
    std::optional<vendor_code::TVendorCodeMode> mode;
    // What the window would say before the passes (in its order), and whether
    // it would stop there.
    std::vector<std::string> notices;
    bool stoppedBeforePasses = false;
    // The old code as given, and the vendor's name as the window's name box
    // would show it once the code is known.
    std::string oldCode;
    std::optional<std::string> vendorName;
    std::vector<StatementRecord> statements;
    // The tables the merge passes over, as its report would name them, and
    // that report's text.
    std::vector<vendor_code::SkippedTable> skipped;
    std::string mergeReport;
    // The failure that would end the run in the error box (its text there).
    std::optional<std::string> stop;
    // Why the preview itself could not see the run through: a refused code,
    // a lost connection, an interruption. Statements locked by another
    // transaction are only marked.
    std::optional<std::string> couldNotPreview;
    // Triggers the run sets off that may leave behind what the rollback
    // cannot undo: the statements' own, once the mode is known, or else the
    // database's alone, which run whatever the preview sends.
    std::vector<FlaggedTrigger> triggerEffects;
    // Such triggers kept every statement from being sent.
    bool refusedForTriggerEffects = false;
};

// Runs the update procedure's checks and its passes through `data`, which
// must hold everything in one transaction that is rolled back; the gauge
// moves as the window's would. Before the passes it looks for triggers they
// would fire that do what the rollback cannot undo, and with any found it
// sends no statement unless `allowTriggerEffects`.
Outcome run(db::DataAccess& data, vendor_code::Gauge& gauge, const std::string& oldCode,
            const std::string& newCode, Ticks ticks, bool allowTriggerEffects = false);

// 0: the real run would finish; 1: it would stop at a failure or leave
// tables behind; 2: the preview could not tell, or sent nothing for the
// triggers' sake.
int exitStatus(const Outcome& outcome);

}  // namespace preview
