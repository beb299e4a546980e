// Runs the plan of a mapping file one request at a time, for the batch section of the
// benchmark: the baseline the batched program is measured against, and the reference its
// results are checked by.
//
// The baseline is vendor_code::runOneByOne with the stand-in's gauge, each request recorded in
// the run journal as the window records an update; only the requests are timed (the procedure
// time), not the start, the mapping or the plan. The reference (--as-window) presses OK once
// per request on the stand-in window, through the window's own update procedure, so that the
// baseline is checked by code other than its own.

#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/Database.h"
#include "journal/Journal.h"
#include "programs/support/CommandLine.h"
#include "programs/support/FileText.h"
#include "vendor_code/BatchPlan.h"
#include "vendor_code/Mapping.h"
#include "vendor_code/VendorCodeMaintenance.h"
#include "vendor_code/stand_in/RecordingForm.h"

namespace {

constexpr const char* kUsage =
    "usage: quorlan-bench-plan --connections FILE --drivers FILE --mapping FILE\n"
    "                          [--steps N] [--as-window] [--no-journal]\n"
    "  plans the mapping (both options, normal mode only) and runs it one request at a time:\n"
    "  vendor_code::runOneByOne with each request recorded in the run journal, or with\n"
    "  --as-window one press of OK per request on the stand-in window. --steps N runs the\n"
    "  plan's first N requests only. Prints the time of the requests together and of each\n";

struct Options {
    std::string connections, drivers, mapping;
    std::optional<std::size_t> steps;
    bool asWindow = false, journal = true;
};

Options parseArguments(int argc, char** argv) {
    Options o;
    tool_support::CommandLine line;
    line.option({"--connections"}, [&](const std::string& v) { o.connections = v; });
    line.option({"--drivers"}, [&](const std::string& v) { o.drivers = v; });
    line.option({"--mapping"}, [&](const std::string& v) { o.mapping = v; });
    line.option({"--steps"}, [&](const std::string& v) { o.steps = std::stoul(v); });
    line.flag({"--as-window"}, [&] { o.asWindow = true; });
    line.flag({"--no-journal"}, [&] { o.journal = false; });
    line.parse(argc, argv);
    if (o.connections.empty() || o.drivers.empty() || o.mapping.empty())
        throw std::runtime_error("--connections, --drivers and --mapping are required");
    return o;
}

using Clock = std::chrono::steady_clock;

double secondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// The window's own procedure, one press of OK per request, with the codes typed as the plan
// has them and both options ticked.
void pressOkPerRequest(db::DataAccess& data, const vendor_code::Plan& plan,
                       std::vector<double>& stepSeconds) {
    for (std::size_t i = 0; i < plan.steps.size(); ++i) {
        stand_in::RecordingForm form;
        form.gauge = stand_in::RecordingGauge(0);
        form.gauge.keepHistory(false);
        form.oldCode = plan.steps[i].oldCode;
        form.newCode = plan.steps[i].newCode;
        form.accountAttribution = plan.accountAttribution;
        form.centerVendor = plan.centerVendor;
        vendor_code::VendorCodeMaintenance maintenance(data, form);
        const Clock::time_point started = Clock::now();
        maintenance.updateClick();
        stepSeconds.push_back(secondsBetween(started, Clock::now()));
        // A normal-mode press shows nothing; anything shown means it did not do the request.
        if (!form.notices.empty() || !form.warnings.empty()) {
            throw std::runtime_error(
                "request " + std::to_string(i + 1) + " (" + form.oldCode + " to " + form.newCode +
                ") showed: " + (form.notices.empty() ? form.warnings : form.notices).front());
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const Options options = parseArguments(argc, argv);
        const std::string drivers = options.drivers;
        db::Database database(
            std::make_unique<db::SqlConnection>(options.connections, [drivers] { return drivers; }),
            db::CodePage("CP950"));

        const std::vector<vendor_code::MappingPair> pairs =
            vendor_code::parseMapping(tool_support::readFile(options.mapping));
        vendor_code::checkMappingAgainst(database, pairs);
        vendor_code::Plan plan = vendor_code::planFor(database, pairs, true, true);
        // The baseline is the renumbering's: normal mode only, no merge password to ask for.
        vendor_code::refuseMergesUnlessAllowed(plan, false);
        if (options.steps && *options.steps < plan.steps.size()) plan.steps.resize(*options.steps);

        // Opened before the timing starts, as the window opens it at its start.
        std::unique_ptr<journal::Journal> journal;
        if (options.journal && !options.asWindow) journal = std::make_unique<journal::Journal>();
        std::vector<double> stepSeconds;
        const Clock::time_point started = Clock::now();
        if (options.asWindow) {
            pressOkPerRequest(database, plan, stepSeconds);
        } else {
            stand_in::RecordingGauge gauge(0);
            gauge.keepHistory(false);
            Clock::time_point stepStarted = Clock::now();
            vendor_code::runOneByOne(database, plan, gauge, journal.get(), [&](std::size_t) {
                const Clock::time_point now = Clock::now();
                stepSeconds.push_back(secondsBetween(stepStarted, now));
                stepStarted = now;
            });
        }
        const double seconds = secondsBetween(started, Clock::now());

        std::printf("procedure_seconds=%.6f requests=%zu\n", seconds, stepSeconds.size());
        for (double s : stepSeconds) std::printf("step_seconds=%.6f\n", s);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quorlan-bench-plan: %s\n%s", e.what(), kUsage);
        return 1;
    }
}
