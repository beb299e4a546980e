#pragma once

#include <optional>
#include <string>
#include <vector>

#include "db/DataAccess.h"
#include "journal/Journal.h"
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
    // The newest run the journal holds as half-done on this database, which
    // the window offers to finish at its next start before anything else, and
    // why it would refuse to instead (the window's notice; empty: it offers).
    std::optional<journal::Run> unfinishedRun;
    std::string finishRefused;
    // The journal could not be read: the preview went on without it.
    std::optional<std::string> journalUnusable;
    // What was previewed is the finishing of `unfinishedRun` (none: there
    // was nothing to finish).
    bool finishing = false;
};

// Runs the update procedure's checks and its passes through `data`, which
// must hold everything in one transaction that is rolled back; the gauge
// moves as the window's would. Before the passes it looks for triggers they
// would fire that do what the rollback cannot undo, and with any found it
// sends no statement unless `allowTriggerEffects`. With a `journal`, it
// first looks for a run left half-done on this database.
Outcome run(db::DataAccess& data, vendor_code::Gauge& gauge, const std::string& oldCode,
            const std::string& newCode, Ticks ticks, bool allowTriggerEffects = false,
            const journal::Journal* journal = nullptr);

// What finishing the newest run `journal` holds as half-done on this
// database would do, as the window does it at its next start once the
// operator says yes (and types the merge password right): the recorded
// request's passes, without the old code's lookup or the mode's decision.
// The same transaction, gauge and trigger rule as run().
Outcome finish(db::DataAccess& data, vendor_code::Gauge& gauge, const journal::Journal& journal,
               bool allowTriggerEffects = false);

// 0: the real run would finish; 1: it would stop at a failure or leave
// tables behind; 2: the preview could not tell, sent nothing for the
// triggers' sake, or had nothing the window would finish.
int exitStatus(const Outcome& outcome);

}  // namespace preview
