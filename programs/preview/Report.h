#pragma once

#include <string>

#include "programs/preview/Preview.h"

namespace preview {

// The readable report: the notices, one line per statement with its gauge
// position, the totals per pass, the tables a merge leaves behind and how
// the real run would end.
std::string textReport(const Outcome& outcome);

// {"mode":"normal"|"merge","statements":[{"pass","table","column","rows"
// (absent on failure),"error" (absent on success),"passed_over","locked"
// (only where another transaction held the rows: "waits" or "fails", what
// the real run does there)}],"refused_for_trigger_effects":bool,
// "trigger_effects":[{"trigger","event","effects":[...],
// "fires_without_statements"}]}; the mode is null when the run would stop
// before the passes.
std::string jsonReport(const Outcome& outcome);

inline constexpr const char* kRefusedForTriggerEffects =
    "Sent no statement: the triggers above would leave their effects behind. "
    "--allow-trigger-effects sends the statements all the same.";

}  // namespace preview
