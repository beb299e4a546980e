#pragma once

#include <optional>
#include <string>
#include <vector>

#include "DataAccess.h"
#include "Passes.h"
#include "PreviewForm.h"
#include "StatementRecord.h"
#include "VendorCodeForm.h"

namespace preview {

// What the update procedure would do with these codes and ticks.
struct Outcome {
    // None when it stopped before the passes.
    std::optional<vendor_code::TVendorCodeMode> mode;
    // What the window would say before the passes (in its order), and whether
    // it would stop there.
    std::vector<std::string> notices;
    bool stoppedBeforePasses = false;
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
};

// Runs the update procedure's checks and its passes through `data`, which
// must hold everything in one transaction that is rolled back; the gauge
// moves as the window's would.
Outcome run(db::DataAccess& data, vendor_code::Gauge& gauge, const std::string& oldCode,
            const std::string& newCode, PreviewForm::Ticks ticks,
            const std::function<std::string(const std::string&)>& decode);

// 0: the real run would finish; 1: it would stop at a failure or leave
// tables behind; 2: the preview could not tell.
int exitStatus(const Outcome& outcome);

}  // namespace preview
