#pragma once

#include <filesystem>
#include <string>

#include "tools/bench/BenchOptions.h"
#include "tools/bench/BenchRun.h"

namespace bench {

// The machine's load average as /proc/loadavg gives it.
std::string loadAverage();

// Writes the Markdown report (BENCHMARKS.md) of a run to options.report: the method, the machine,
// the databases, the table of cells and the start-up. `scratch` takes a short-lived file.
void writeReport(const BenchOptions& options, const BenchResults& results,
                 const std::filesystem::path& scratch);

}  // namespace bench
