#pragma once

#include <string>

#include "programs/preview/Preview.h"

namespace preview {

// The readable report: the notices, one line per statement with its gauge
// position, the totals per pass, the tables a merge leaves behind and how
// the real run would end.
std::string textReport(const Outcome& outcome);

// {"mode":"normal"|"merge","old_code","vendor_name","error","finishing":bool,
// "unfinished_run":null|{"id","old_code","new_code","mode","account_attribution",
// "center_vendor","started_at","stopped_at","finish_refused":null|text},
// "statements":[{"pass","table","column","rows" (absent on failure),"error" (absent on
// success),"passed_over","locked" (only where another transaction held the rows: "waits" or
// "fails", what the real run does there)}],"refused_for_trigger_effects":bool,
// "trigger_effects":[{"trigger","event","effects":[...],
// "fires_without_statements"}]}; the mode is null when the run would stop
// before the passes. "finishing" says the document is --finish's; with it,
// a null "unfinished_run" and a null "error" mean there was nothing to finish.
std::string jsonReport(const Outcome& outcome);

// --finish: why the window would finish nothing (no run left half-done on
// this database, or its refusal), for the operator; empty when it would
// finish the run, or when the preview could not tell.
std::string whyNotFinished(const Outcome& outcome);

inline constexpr const char* kRefusedForTriggerEffects =
    "Sent no statement: the triggers above would leave their effects behind. "
    "--allow-trigger-effects sends the statements all the same.";

}  // namespace preview
