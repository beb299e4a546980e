/*
 * Holds the benchmark's usage text and turns its command line into a checked BenchOptions.
 * parseBenchOptions registers a handler per option, and the handlers write into one local
 * BenchOptions during parsing. Only afterwards are --quick and --no-window applied, so the range
 * checks at the end see the final values. A refused value leaves as a std::runtime_error that
 * names its option, while text that std::stoi and its kin cannot read leaves as the exception they
 * throw.
 */
#include "tools/bench/BenchOptions.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>

#include "programs/support/CommandLine.h"

namespace bench {

// The defaults quoted in this text are typed in by hand. They repeat the initialisers of
// BenchOptions and kFullTable, so a change there has to be made here too.
const char* const kBenchUsage =
    "usage: quorlan-bench [options]\n"
    "  --quick            one small database (20000 rows, 20 tables), 3 pairs a mode,\n"
    "                     no window cell\n"
    "  --cells LIST       rows x tables per cell, e.g. 200000x200,2000000x50\n"
    "                     (default: 200000x200,2000000x200,10000000x200,2000000x50,2000000x800)\n"
    "  --repeat N         timed pairs (tool, isql) per mode and cell (default 15)\n"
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
    "  --sections LIST    embedded,window,link,batch,chain (default all five): the scaling table\n"
    "                     and start-up through the embedded engine; the real window against\n"
    "                     the stand-in; the link section through a real server on loopback\n"
    "                     behind quorlan-delay-proxy; quorlan-batch renumbering every vendor\n"
    "                     against the same plan run one request at a time (alone, it replaces\n"
    "                     its own section of the report and leaves the rest as it is); one\n"
    "                     rename on a chain's databases at once against one alone (alone, the\n"
    "                     same)\n"
    "  --link-only        the same as --sections link\n"
    "  --link-cell RxT    the link section's database (default 200000x200)\n"
    "  --link-delays LIST one-way delays in ms (default 0,5,20)\n"
    "  --link-pairs N     timed pairs per delay (default 3)\n"
    "  --link-port P      the link section's private server port (default 3090; the proxy\n"
    "                     listens on P+1)\n"
    "  --window-only      the same as --sections window: the real window against the stand-in\n"
    "                     (2000000x800, no index)\n"
    "  --no-window        leave the real window out\n"
    "  --window-pairs N   timed pairs (window, stand-in) (default 11)\n"
    "  --window-display N the X display number the benchmark starts for it (default 99)\n"
    "  --batch-cells LIST the batch section's databases (default 200000x200,2000000x200)\n"
    "  --batch-link-cells LIST  those of them also measured at 20 ms one way through a\n"
    "                     private server and the delay proxy (default 200000x200)\n"
    "  --batch-runs N     timed runs of quorlan-batch per figure (default 3)\n"
    "  --batch-sample N   single requests timed at 20 ms for the computed baseline (default 5)\n"
    "  --chain-cell RxT   the chain section's database (default 200000x200)\n"
    "  --chain-databases N  its copies, run at once by quorlan-batch --databases (default 50)\n"
    "  --chain-runs N     timed runs per figure of the chain section (default 3)\n";

namespace {

// Empty parts are dropped: "0,,5," gives "0" and "5", and an empty text gives an empty list rather
// than one empty entry. The callers can therefore convert each part without testing for an empty
// one.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, separator);) {
        if (!part.empty()) parts.push_back(part);
    }
    return parts;
}

}  // namespace

// Cuts at the first x, so "200000x50" becomes 200000 rows and 50 tables. The option's name is
// passed in for the message, because several options take cells. Without an x this throws; a side
// that does not begin with a number makes std::stoll or std::stoi throw. How small a cell may be
// is not decided here, since the limits are tested after --quick has had its say.
Cell parseCell(const std::string& c, const char* option) {
    std::size_t x = c.find('x');
    if (x == std::string::npos)
        throw std::runtime_error(std::string(option) + ": ROWSxTABLES: " + c);
    return {std::stoll(c.substr(0, x)), std::stoi(c.substr(x + 1))};
}

// The handlers capture the options and the flags by reference, so these must be declared before
// line.parse and outlive it. Nothing is returned until the checks at the end have passed.
std::optional<BenchOptions> parseBenchOptions(int argc, char** argv) {
    BenchOptions o;
    // These flags record what the command line gave itself, because --quick must leave those
    // settings alone. The values cannot tell: a user may ask for exactly the default.
    bool cellsGiven = false;
    bool sectionsGiven = false;
    bool noWindow = false;
    bool batchCellsGiven = false, batchLinkCellsGiven = false;
    tool_support::CommandLine line;
    // Only noted here. The smaller figures are put in after parsing, so it makes no difference
    // where --quick stands among the other options.
    line.flag({"--quick"}, [&] { o.quick = true; });
    line.option({"--cells"}, [&](const std::string& list) {
        // The default list is emptied first, so that the option replaces it instead of adding to
        // it. The other list options do the same.
        o.cells.clear();
        for (const std::string& c : split(list, ',')) o.cells.push_back(parseCell(c, "--cells"));
        cellsGiven = true;
    });
    line.option({"--repeat"}, [&](const std::string& v) { o.repeat = std::stoi(v); });
    line.option({"--modes"}, [&](const std::string& list) {
        o.modes = split(list, ',');
        // A misspelt mode has to stop here: BenchRun::runMode compares with "merge" and treats any
        // other name as the normal mode.
        for (const std::string& m : o.modes) {
            if (m != "normal" && m != "merge") throw std::runtime_error("--modes: " + m);
        }
    });
    line.option({"--vendors"}, [&](const std::string& v) { o.shape.vendors = std::stoi(v); });
    line.option({"--share"}, [&](const std::string& v) { o.shape.share = std::stod(v); });
    line.flag({"--no-index"}, [&] { o.shape.indexed = false; });
    line.option({"--gc-policy"}, [&](const std::string& policy) {
        o.gcPolicy = policy;
        // "system" is accepted beside the engine's own three policies. It makes BenchRun leave the
        // FIREBIRD variable as it finds it.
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
    line.option({"--sections"}, [&](const std::string& list) {
        o.sections.clear();
        // Naming the sections counts as a choice of its own: --quick then no longer drops the
        // window.
        sectionsGiven = true;
        // The order of the names and repeats among them do not affect the order of the run:
        // BenchRun::runAll asks runs() for one section after another in a fixed sequence.
        for (const std::string& name : split(list, ',')) {
            if (name == "embedded") {
                o.sections.push_back(Section::Embedded);
            } else if (name == "window") {
                o.sections.push_back(Section::Window);
            } else if (name == "link") {
                o.sections.push_back(Section::Link);
            } else if (name == "batch") {
                o.sections.push_back(Section::Batch);
            } else if (name == "chain") {
                o.sections.push_back(Section::Chain);
            } else {
                throw std::runtime_error("--sections: " + name);
            }
        }
    });
    // Replaces the whole list rather than narrowing it. Between this, --window-only and
    // --sections, the handler that runs last decides.
    line.flag({"--link-only"}, [&] {
        o.sections = {Section::Link};
        sectionsGiven = true;
    });
    line.flag({"--window-only"}, [&] {
        o.sections = {Section::Window};
        sectionsGiven = true;
    });
    // Remembered instead of applied at once, since a --sections handled later would bring the
    // window back.
    line.flag({"--no-window"}, [&] { noWindow = true; });
    line.option({"--link-cell"},
                [&](const std::string& v) { o.linkCell = parseCell(v, "--link-cell"); });
    line.option({"--link-delays"}, [&](const std::string& list) {
        o.linkDelays.clear();
        for (const std::string& d : split(list, ',')) o.linkDelays.push_back(std::stoi(d));
    });
    line.option({"--link-pairs"}, [&](const std::string& v) { o.linkPairs = std::stoi(v); });
    line.option({"--link-port"}, [&](const std::string& v) { o.linkPort = std::stoi(v); });
    line.option({"--window-pairs"}, [&](const std::string& v) { o.windowPairs = std::stoi(v); });
    line.option({"--window-display"},
                [&](const std::string& v) { o.windowDisplay = std::stoi(v); });
    line.option({"--batch-cells"}, [&](const std::string& list) {
        o.batchCells.clear();
        for (const std::string& c : split(list, ','))
            o.batchCells.push_back(parseCell(c, "--batch-cells"));
        batchCellsGiven = true;
    });
    line.option({"--batch-link-cells"}, [&](const std::string& list) {
        o.batchLinkCells.clear();
        for (const std::string& c : split(list, ','))
            o.batchLinkCells.push_back(parseCell(c, "--batch-link-cells"));
        batchLinkCellsGiven = true;
    });
    line.option({"--batch-runs"}, [&](const std::string& v) { o.batchRuns = std::stoi(v); });
    line.option({"--batch-sample"}, [&](const std::string& v) { o.batchSample = std::stoi(v); });
    bool chainCellGiven = false, chainDatabasesGiven = false;
    line.option({"--chain-cell"}, [&](const std::string& v) {
        o.chainCell = parseCell(v, "--chain-cell");
        chainCellGiven = true;
    });
    line.option({"--chain-databases"}, [&](const std::string& v) {
        o.chainDatabases = std::stoi(v);
        chainDatabasesGiven = true;
    });
    line.option({"--chain-runs"}, [&](const std::string& v) { o.chainRuns = std::stoi(v); });
    line.help({"--help", "-h"});
    // Leaving here skips the range checks, so a request for the usage does not fail on a figure
    // that only they would refuse.
    if (!line.parse(argc, argv)) return std::nullopt;

    // Databases guarded by a flag shrink only when the command line did not name them. Counts
    // passed through std::min are capped, not set: the default 15 pairs become 3, while --repeat 2
    // stays at 2.
    if (o.quick) {
        if (!cellsGiven) o.cells = {{20000, 20}};
        o.repeat = std::min(o.repeat, 3);
        // The cap also keeps a 0, which stands for no start-up measurement.
        o.startupRuns = std::min(o.startupRuns, 3);
        o.linkCell = {20000, 20};
        o.linkPairs = 1;
        o.windowPairs = std::min(o.windowPairs, 3);
        if (!batchCellsGiven) o.batchCells = {{20000, 20}};
        // With neither batch option given, both lists hold the same cell. BenchOptions::batchLink
        // compares rows and tables, so the quick database is measured over the link as well.
        if (!batchLinkCellsGiven) o.batchLinkCells = {{20000, 20}};
        o.batchRuns = 1;
        o.batchSample = std::min(o.batchSample, 2);
        if (!chainCellGiven) o.chainCell = {20000, 20};
        if (!chainDatabasesGiven) o.chainDatabases = 3;
        o.chainRuns = 1;
        // Its database alone is a hundred times the quick one; --window-only runs it.
        if (!sectionsGiven) noWindow = true;
    }
    // Has to follow the --quick block, which may set noWindow itself. If the window was the sole
    // section, as with --window-only --no-window, the list is now empty and the next check refuses
    // the run.
    if (noWindow) std::erase(o.sections, Section::Window);
    if (o.sections.empty()) throw std::runtime_error("no section left to run");
    // From here on the final values are tested, whether they come from a default, an option or
    // --quick. A count of zero would leave a section without a single timed run to draw its
    // figures from.
    if (o.windowPairs < 1) throw std::runtime_error("--window-pairs: at least 1");
    if (o.repeat < 1) throw std::runtime_error("--repeat: at least 1");
    if (o.linkPairs < 1) throw std::runtime_error("--link-pairs: at least 1");
    if (o.batchRuns < 1) throw std::runtime_error("--batch-runs: at least 1");
    if (o.batchSample < 1) throw std::runtime_error("--batch-sample: at least 1");
    if (o.chainRuns < 1) throw std::runtime_error("--chain-runs: at least 1");
    if (o.chainDatabases < 1 || o.chainDatabases > 256)
        throw std::runtime_error("--chain-databases: 1 to 256");
    if (o.chainCell.tables < 4 || o.chainCell.rows < 1)
        throw std::runtime_error("--chain-cell: rows >= 1, tables >= 4");
    // The cells are tested whether or not their section is among those to run, so a bad list is
    // refused before any work starts.
    for (const Cell& c : o.batchCells) {
        if (c.tables < 4 || c.rows < 1)
            throw std::runtime_error("--batch-cells: rows >= 1, tables >= 4");
    }
    // The proxy listens on the next port, so 65534 is the highest that still leaves it one, 65535.
    // Ports below 1024 usually need privileges, and 3050 is Firebird's standard port, where the
    // machine's own server may be listening.
    if (o.linkPort < 1024 || o.linkPort > 65534 || o.linkPort == 3050)
        throw std::runtime_error("--link-port: a free port above 1023 other than 3050");
    // Zero is a valid delay: the link is then measured with nothing added to it.
    for (int d : o.linkDelays) {
        if (d < 0 || d > 1000) throw std::runtime_error("--link-delays: 0 to 1000 ms");
    }
    for (const Cell& c : o.cells) {
        if (c.tables < 4 || c.rows < 1) throw std::runtime_error("--cells: rows >= 1, tables >= 4");
    }
    return o;
}

}  // namespace bench
