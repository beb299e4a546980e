// The benchmark: the tool's update procedure against the same statements run by isql-fb, on
// copies of one generated database, at several sizes; and the tool's start-up to its first
// painted window against a minimal Qt Widgets program. It writes what it measured, the machine
// and the command into a Markdown report.
//
// Everything that touches a database runs in a child process (the generator, the tool's update
// procedure, isql, the digest), so this process times and compares them without an engine of
// its own in the way.
//
// Where to look: BenchOptions (the command line), ChildProcess (starting, timing and measuring a
// program), FirebirdRoot (the engine's configuration for every run), BenchRun (cells, modes and
// timed pairs), StartupMeasurement (the first painted window), BenchReport (the Markdown).

#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <utility>

#include "tools/bench/BenchOptions.h"
#include "tools/bench/BenchReport.h"
#include "tools/bench/BenchRun.h"
#include "tools/bench/Files.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    try {
        std::optional<bench::BenchOptions> options = bench::parseBenchOptions(argc, argv);
        if (!options) {
            std::fputs(bench::kBenchUsage, stdout);
            return 0;
        }
        if (options->work.empty()) options->work = bench::binFolder().parent_path() / "bench";
        options->work = fs::absolute(options->work).lexically_normal();
        bench::BenchRun run(*options);
        bench::BenchResults results = run.runAll();
        if (!options->report.empty())
            bench::writeReport(*options, results, run.runFolder() / "version.out");
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quorlan-bench: %s\n", e.what());
        return 1;
    }
}
