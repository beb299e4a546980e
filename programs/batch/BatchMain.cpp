// Changes many vendor codes at once from a mapping file (or one OLD NEW), as
// the window would change them one after another, in batched statements, and
// goes on after a stop when run again with the same arguments.

#include <signal.h>
#include <unistd.h>

#include <charconv>
#include <iostream>
#include <string>

#include "QuorlanVersion.h"
#include "db/Database.h"
#include "db/SqlConnection.h"
#include "db/Termination.h"
#include "db/UserSettings.h"
#include "journal/Journal.h"
#include "programs/batch/BatchCommand.h"
#include "programs/support/HiddenInput.h"
#include "programs/support/UsageError.h"
#include "vendor_code/BatchPlan.h"
#include "vendor_code/Mapping.h"

namespace {

constexpr const char* kProgram = "quorlan-batch";

extern "C" void onSignal(int) { db::requestTermination(); }

// Ctrl-C and a polite kill end the run after the statement in flight; the
// record says where, and the same command again goes on from there.
void watchSignals() {
    struct sigaction action {};
    action.sa_handler = &onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// [Quorlan] PreviewLockTimeout, as quorlan-preview reads it: how long the
// preview's statements all together wait for rows others hold.
int previewLockTimeout() {
    const std::optional<std::string> setting =
        db::user_settings::value("Quorlan", "PreviewLockTimeout");
    int seconds = 5;
    if (setting && !setting->empty()) {
        const char* end = setting->data() + setting->size();
        auto [at, ec] = std::from_chars(setting->data(), end, seconds);
        if (ec != std::errc() || at != end || seconds < 1 || seconds > 3600)
            throw std::runtime_error("PreviewLockTimeout in [Quorlan] of " +
                                     db::user_settings::path() +
                                     " must be a whole number of seconds from 1 to 3600");
    }
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    batch::Arguments args;
    try {
        args = batch::parse(argc, argv);
    } catch (const tool_support::UsageError& e) {
        if (*e.what() == '\0') {
            batch::usage(std::cout, kProgram);
            return 0;
        }
        std::cerr << e.what() << "\n";
        batch::usage(std::cerr, kProgram);
        return batch::kCouldNotStart;
    }
    if (args.version) {
        std::cout << kProgram << " " QUORLAN_VERSION "\n";
        return 0;
    }
    watchSignals();
    batch::Outcome outcome;
    std::string connectionFile;
    try {
        // The file's own refusals come before any connection is made.
        batch::pairsOf(args);
        journal::Journal journal;
        db::Database database;
        connectionFile = database.SQLConnection1->connectionFile();
        if (args.preview) database.SQLConnection1->holdOneTransaction(previewLockTimeout());
        batch::ProgressLine progress(stderr, ::isatty(STDERR_FILENO) != 0);
        batch::run(
            args, database, journal, [] { return tool_support::askHidden("Merge password: "); },
            progress, outcome);
        // A preview's one transaction is rolled back here, before the report.
        if (args.preview) database.SQLConnection1->close();
    } catch (const journal::Unusable& e) {
        outcome.status = batch::kCouldNotStart;
        outcome.failure = std::string("the run journal cannot be used (") + e.what() +
                          "): a batch needs it to go on safely after a stop";
    } catch (const std::exception& e) {
        outcome.status = batch::kCouldNotStart;
        outcome.failure =
            connectionFile.empty() ? e.what() : db::withDefinitionFile(e.what(), connectionFile);
    }
    if (args.json) {
        std::cout << batch::jsonReport(outcome);
        if (!outcome.failure.empty()) std::cerr << outcome.failure << "\n";
    } else {
        std::cout << batch::textReport(outcome);
    }
    std::cout.flush();
    return outcome.status;
}
