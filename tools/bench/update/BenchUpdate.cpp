// Runs the tool's update procedure once, exactly as the window's OK button does, on the database
// named by the definition files given, with a stand-in for the window. It keeps every statement
// the procedure sent and writes them out as an isql script afterwards, for the baseline.
//
// The benchmark times this whole process against isql-fb running that script: both start,
// load the client library and the engine, attach, run the statements and detach.

#include <chrono>
#include <cstdio>
#include <exception>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include "db/Database.h"
#include "programs/support/CommandLine.h"
#include "tools/bench/update/RecordingAccess.h"
#include "vendor_code/MergePassword.h"
#include "vendor_code/VendorCodeMaintenance.h"
#include "vendor_code/stand_in/RecordingForm.h"

namespace {

constexpr const char* kUsage =
    "usage: quorlan-bench-update --connections FILE --drivers FILE --old CODE --new CODE\n"
    "                            [--merge PASSWORD] [--no-account] [--no-center] [--script FILE]\n"
    "                            [--look-up-first] [--no-journal]\n"
    "   or: quorlan-bench-update --store-password PASSWORD | --time-password-check PASSWORD\n"
    "  runs the update procedure once (both options ticked unless told otherwise), prints its\n"
    "  time and what the window would have shown, and writes the statements it ran as an isql\n"
    "  script to FILE; --look-up-first looks the old code up before the timed run, as leaving\n"
    "  the window's old code box does (it opens the connection); --no-journal leaves the run\n"
    "  journal out, to measure what the record costs\n";

struct Options {
    std::string connections, drivers, oldCode, newCode, script, password;
    bool merge = false, account = true, center = true, lookUpFirst = false, journal = true;
    std::string timePassword, storePassword;
    bool timePasswordOnly = false;
};

Options parseArguments(int argc, char** argv) {
    Options o;
    tool_support::CommandLine line;
    line.option({"--connections"}, [&](const std::string& v) { o.connections = v; });
    line.option({"--drivers"}, [&](const std::string& v) { o.drivers = v; });
    line.option({"--old"}, [&](const std::string& v) { o.oldCode = v; });
    line.option({"--new"}, [&](const std::string& v) { o.newCode = v; });
    line.option({"--merge"}, [&](const std::string& v) {
        o.merge = true;
        o.password = v;
    });
    line.flag({"--no-account"}, [&] { o.account = false; });
    line.flag({"--no-center"}, [&] { o.center = false; });
    line.flag({"--look-up-first"}, [&] { o.lookUpFirst = true; });
    line.flag({"--no-journal"}, [&] { o.journal = false; });
    line.option({"--script"}, [&](const std::string& v) { o.script = v; });
    line.option({"--store-password"}, [&](const std::string& v) { o.storePassword = v; });
    line.option({"--time-password-check"}, [&](const std::string& v) {
        o.timePasswordOnly = true;
        o.timePassword = v;
    });
    line.parse(argc, argv);
    if (o.timePasswordOnly || !o.storePassword.empty()) return o;
    if (o.connections.empty() || o.drivers.empty() || o.newCode.empty())
        throw std::runtime_error("--connections, --drivers and --new are required");
    return o;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const Options options = parseArguments(argc, argv);
        if (!options.storePassword.empty()) {
            // Here rather than in the benchmark's own process: hashing takes tens of megabytes,
            // and a process's peak memory is counted into that of the programs it starts.
            vendor_code::merge_password::store(options.storePassword);
            return 0;
        }
        if (options.timePasswordOnly) {
            // What the merge password check alone costs, for the report.
            auto started = std::chrono::steady_clock::now();
            bool matched = vendor_code::merge_password::matches(options.timePassword);
            std::printf("password_check_seconds=%.6f matched=%d\n", secondsSince(started),
                        matched ? 1 : 0);
            return matched ? 0 : 3;
        }

        const std::string drivers = options.drivers;
        db::Database database(
            std::make_unique<db::SqlConnection>(options.connections, [drivers] { return drivers; }),
            db::CodePage("CP950"));
        bench::RecordingAccess access(database);
        stand_in::RecordingForm form;
        // A fresh window's gauge stands at 0; and only the repaints are counted, so that the
        // stand-in costs the timed run nothing a window would not.
        form.gauge = stand_in::RecordingGauge(0);
        form.gauge.keepHistory(false);
        form.oldCode = options.oldCode;
        form.newCode = options.newCode;
        form.merge = options.merge;
        form.password = options.password;
        form.accountAttribution = options.account;
        form.centerVendor = options.center;
        // Recorded in the run journal as the window's updates are, so that the record's cost
        // is in every figure.
        vendor_code::RunJournal journal;
        if (options.journal) journal.openInBackground();
        vendor_code::VendorCodeMaintenance maintenance(access, form,
                                                       options.journal ? &journal : nullptr);

        // The connection opens on the procedure's first statement, as in the window when the
        // operator goes straight to OK; after a look-up it is open already.
        if (options.lookUpFirst) maintenance.oldCodeExit();
        auto started = std::chrono::steady_clock::now();
        bool aborted = false;
        try {
            maintenance.updateClick();
        } catch (const vendor_code::ESilentAbort&) {
            aborted = true;
        }
        const double seconds = secondsSince(started);

        std::printf("update_seconds=%.6f statements=%zu notices=%zu warnings=%zu repaints=%ld\n",
                    seconds, access.statements().size(), form.notices.size(), form.warnings.size(),
                    form.gauge.repaints);
        for (const std::string& n : form.notices) std::printf("notice: %s\n", n.c_str());
        for (const std::string& w : form.warnings) std::printf("warning: %s\n", w.c_str());

        if (!options.script.empty()) {
            std::ofstream out(options.script, std::ios::binary | std::ios::trunc);
            out << bench::isqlScript(access.statements());
            if (!out) throw std::runtime_error("cannot write " + options.script);
        }
        // A run that stopped early, or was refused the merge, did not do the work being timed.
        if (aborted) {
            std::fprintf(stderr, "quorlan-bench-update: the procedure stopped early\n");
            return 3;
        }
        if (!form.warnings.empty()) return 3;
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quorlan-bench-update: %s\n%s", e.what(), kUsage);
        return 1;
    }
}
