#include "BenchOptions.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>

#include "CommandLine.h"

namespace bench {

const char* const kBenchUsage =
    "usage: quorlan-bench [options]\n"
    "  --quick            one small database (20000 rows, 20 tables), 3 pairs a mode,\n"
    "                     no window cell\n"
    "  --cells LIST       rows x tables per cell, e.g. 200000x200,2000000x50\n"
    "                     (default: 200000x200,2000000x200,10000000x200,2000000x50,2000000x800)\n"
    "  --repeat N         timed pairs (tool, isql) per mode and cell (default 21)\n"
    "  --modes LIST       normal,merge (default both)\n"
    "  --vendors N        vendors per database (default 400)\n"
    "  --share F          share of rows held by the renamed vendor (default 0.01)\n"
    "  --no-index         PROVIDER_ID without an index\n"
    "  --gc-policy P      the engine's GCPolicy for every run: cooperative (default),\n"
    "                     background, combined, or system (the machine's own firebird.conf)\n"
    "  --startup-runs N   start-up measurements of each program (default 20; 0: none)\n"
    "  --work DIR         scratch folder for databases and logs (default: build/bench)\n"
    "  --report FILE      write the Markdown report there\n"
    "  --command TEXT     the command to print in the report\n"
    "  --regenerate       build the databases again even when a matching one is kept\n"
    "  --window-only      only the real window against the stand-in (2000000x800, no index)\n"
    "  --no-window        leave the real window out\n"
    "  --window-pairs N   timed pairs (window, stand-in) (default 7)\n"
    "  --window-display N the X display number the benchmark starts for it (default 99)\n";

namespace {

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, separator);) {
        if (!part.empty()) parts.push_back(part);
    }
    return parts;
}

}  // namespace

std::optional<BenchOptions> parseBenchOptions(int argc, char** argv) {
    BenchOptions o;
    bool cellsGiven = false;
    tool_support::CommandLine line;
    line.flag({"--quick"}, [&] { o.quick = true; });
    line.option({"--cells"}, [&](const std::string& list) {
        o.cells.clear();
        for (const std::string& c : split(list, ',')) {
            std::size_t x = c.find('x');
            if (x == std::string::npos) throw std::runtime_error("--cells: ROWSxTABLES: " + c);
            o.cells.push_back({std::stoll(c.substr(0, x)), std::stoi(c.substr(x + 1))});
        }
        cellsGiven = true;
    });
    line.option({"--repeat"}, [&](const std::string& v) { o.repeat = std::stoi(v); });
    line.option({"--modes"}, [&](const std::string& list) {
        o.modes = split(list, ',');
        for (const std::string& m : o.modes) {
            if (m != "normal" && m != "merge") throw std::runtime_error("--modes: " + m);
        }
    });
    line.option({"--vendors"}, [&](const std::string& v) { o.shape.vendors = std::stoi(v); });
    line.option({"--share"}, [&](const std::string& v) { o.shape.share = std::stod(v); });
    line.flag({"--no-index"}, [&] { o.shape.indexed = false; });
    line.option({"--gc-policy"}, [&](const std::string& policy) {
        o.gcPolicy = policy;
        if (o.gcPolicy != "cooperative" && o.gcPolicy != "background" && o.gcPolicy != "combined" &&
            o.gcPolicy != "system") {
            throw std::runtime_error("--gc-policy: " + o.gcPolicy);
        }
    });
    line.option({"--startup-runs"}, [&](const std::string& v) { o.startupRuns = std::stoi(v); });
    line.option({"--work"}, [&](const std::string& v) { o.work = v; });
    line.option({"--report"}, [&](const std::string& v) { o.report = v; });
    line.option({"--command"}, [&](const std::string& v) { o.command = v; });
    line.flag({"--regenerate"}, [&] { o.regenerate = true; });
    line.flag({"--window-only"}, [&] { o.windowOnly = true; });
    line.flag({"--no-window"}, [&] { o.window = false; });
    line.option({"--window-pairs"}, [&](const std::string& v) { o.windowPairs = std::stoi(v); });
    line.option({"--window-display"},
                [&](const std::string& v) { o.windowDisplay = std::stoi(v); });
    line.help({"--help", "-h"});
    if (!line.parse(argc, argv)) return std::nullopt;

    if (o.quick) {
        if (!cellsGiven) o.cells = {{20000, 20}};
        o.repeat = std::min(o.repeat, 3);
        o.startupRuns = std::min(o.startupRuns, 3);
        o.windowPairs = std::min(o.windowPairs, 3);
        // Its database alone is a hundred times the quick one; --window-only runs it.
        if (!o.windowOnly) o.window = false;
    }
    if (o.windowOnly && !o.window) throw std::runtime_error("--window-only with --no-window");
    if (o.windowPairs < 1) throw std::runtime_error("--window-pairs: at least 1");
    if (o.repeat < 1) throw std::runtime_error("--repeat: at least 1");
    for (const Cell& c : o.cells) {
        if (c.tables < 4 || c.rows < 1) throw std::runtime_error("--cells: rows >= 1, tables >= 4");
    }
    return o;
}

}  // namespace bench
