#pragma once

#include <string>

#include "programs/batch/ChainRun.h"

namespace batch {

// The chain's end for the operator: a table of its databases (name,
// outcome, rows changed where known), then each one's steps and modes in a
// preview, or what stopped it.
std::string chainTextReport(const ChainOutcome& outcome);
// The same as one JSON document.
std::string chainJsonReport(const ChainOutcome& outcome);
// "finished", "left-tables-behind", "stopped", "unreachable", "refused",
// "already-done", "checked".
const char* endKey(DatabaseEnd end);

}  // namespace batch
