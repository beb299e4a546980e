#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "programs/preview/Preview.h"
#include "programs/preview/TriggerEffects.h"
#include "programs/support/JsonWriter.h"

namespace preview {

// The readable report: the notices, one line per statement with its gauge
// position, the totals per pass, the tables a merge leaves behind and how
// the real run would end.
std::string textReport(const Outcome& outcome);

// {"mode":"normal"|"merge","old_code","vendor_name","error","stop","finishing":bool,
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

// What every preview's report is made of, the batched plan's as well as the
// single update's, so that the two say the same things in the same words.

// The flagged triggers with what each reaches, under a heading that says
// whether the statements fire them (`ofStatements`) or only the connection.
std::string triggerLines(const std::vector<FlaggedTrigger>& flagged, bool ofStatements);
// The report's last line: what may remain of the preview. `sent`: the
// statements were sent (their triggers ran); `anyStatement`: one ran.
std::string closingWords(const std::vector<FlaggedTrigger>& flagged, bool sent, bool anyStatement);
// The "trigger_effects" array.
void triggerEffectsJson(tool_support::JsonWriter& json, const std::vector<FlaggedTrigger>& flagged);
// Columns of a report's table: wide characters take two.
std::size_t displayWidth(const std::string& text);
std::string padded(const std::string& text, std::size_t width);

inline constexpr const char* kWouldFinish = "The real run would finish.";
inline constexpr const char* kWouldStop = "The real run would stop at a failure.";
inline constexpr const char* kWouldLeaveTablesBehind =
    "The real run would finish and leave tables behind.";
inline constexpr const char* kCouldNotPreview = "Could not preview: ";
inline constexpr const char* kRowsLockedVerdict =
    "Could not preview every statement: rows were locked by another transaction; the real run "
    "would wait for them (WaitOnLocks=True).";

inline constexpr const char* kRefusedForTriggerEffects =
    "Sent no statement: the triggers above would leave their effects behind. "
    "--allow-trigger-effects sends the statements all the same.";

}  // namespace preview
