// Changes many vendor codes at once from a mapping file (or one OLD NEW), as
// the window would change them one after another, in batched statements, and
// goes on after a stop when run again with the same arguments.

#include <signal.h>
#include <unistd.h>

#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "QuorlanVersion.h"
#include "db/Database.h"
#include "db/SqlConnection.h"
#include "db/Termination.h"
#include "journal/Journal.h"
#include "programs/batch/BatchCommand.h"
#include "programs/batch/ChainBoard.h"
#include "programs/batch/ChainDefinition.h"
#include "programs/batch/ChainReport.h"
#include "programs/batch/ChainRun.h"
#include "programs/preview/ExistingJournal.h"
#include "programs/preview/LockTimeout.h"
#include "programs/preview/Report.h"
#include "programs/support/CommandLine.h"
#include "programs/support/HiddenInput.h"
#include "programs/support/StandardOutput.h"
#include "programs/support/UsageError.h"
#include "vendor_code/BatchPlan.h"
#include "vendor_code/Mapping.h"

namespace {

constexpr const char* kProgram = "quorlan-batch";

std::string journalUnusable(const journal::Unusable& e) {
    return std::string("the run journal cannot be used (") + e.what() +
           "): a batch needs it to go on safely after a stop";
}

// The exit status once the report is out: a preview whose report never reached standard output
// is none; a real run's status stays the run's (the journal holds it), the loss told.
int reportDelivered(const batch::Arguments& args, int status) {
    const std::optional<std::string> lost = tool_support::standardOutputLost();
    if (!lost) return status;
    if (args.preview) {
        std::cerr << "Could not preview: the report could not be written to standard output ("
                  << *lost << ")\n";
        return batch::kCouldNotStart;
    }
    std::cerr << "The report could not be written to standard output (" << *lost
              << "); quorlan-history lists the run.\n";
    return status;
}

// The same on every database of a definition file of many.
int runChain(const batch::Arguments& args) {
    batch::ChainOutcome outcome;
    outcome.preview = args.preview;
    try {
        const std::vector<batch::ChainDatabase> databases = batch::readChain(
            *args.databasesFile, args.sections, args.mappingFile || !args.codes.empty());
        std::vector<std::string> names;
        for (const auto& d : databases) names.push_back(d.section);
        batch::ChainBoard board(stderr, ::isatty(STDERR_FILENO) != 0, names);
        batch::runChain(
            args, databases, [] { return tool_support::askHidden("Merge password: "); }, board,
            outcome);
    } catch (const journal::Unusable& e) {
        outcome.status = batch::kCouldNotStart;
        outcome.failure = journalUnusable(e);
    } catch (const std::exception& e) {
        outcome.status = batch::kCouldNotStart;
        outcome.failure = e.what();
    }
    tool_support::ignoreTheSignalsOnceTheWorkIsOver();
    if (args.json) {
        std::cout << batch::chainJsonReport(outcome);
        if (!outcome.failure.empty()) std::cerr << outcome.failure << "\n";
    } else {
        std::cout << batch::chainTextReport(outcome);
    }
    return reportDelivered(args, outcome.status);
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
    // Ctrl-C and a polite kill end the work after the statement in flight.
    tool_support::endAfterTheStatementOnSignals();
    if (args.databasesFile) return runChain(args);
    batch::Outcome outcome;
    // Refused before the run begins (the file, the settings), a preview is still one: its report
    // says it could not tell, not that a real run could not start.
    outcome.preview = args.preview;
    std::string connectionFile;
    try {
        // The file's own refusals come before any connection is made.
        batch::pairsOf(args);
        // A preview only reads the journal, as quorlan-preview does: it never makes one.
        std::unique_ptr<journal::Journal> journal;
        if (args.preview) {
            std::optional<std::string> unusable;
            journal = preview::existingJournal(unusable);
            if (unusable)
                std::cerr << "The run journal cannot be read (" << *unusable
                          << "); a stopped run of the same command was not looked for.\n";
        } else {
            journal = std::make_unique<journal::Journal>();
        }
        db::Database database;
        connectionFile = database.SQLConnection1->connectionFile();
        if (args.preview) database.SQLConnection1->holdOneTransaction(preview::lockTimeout());
        batch::ProgressLine progress(stderr, ::isatty(STDERR_FILENO) != 0);
        batch::run(
            args, database, journal.get(),
            // The prompt gives the signals back when it returns: Ctrl-C still
            // ends the run after the statement in flight.
            [] { return tool_support::askHidden("Merge password: "); }, progress, outcome);
        // A preview's one transaction is rolled back here, before the report.
        if (args.preview) database.SQLConnection1->close();
    } catch (const journal::Unusable& e) {
        outcome.status = batch::kCouldNotStart;
        outcome.failure = journalUnusable(e);
    } catch (const db::TerminationRequested&) {
        outcome.status = batch::kCouldNotStart;
        outcome.failure = batch::kEndedBeforeAnyChange;
    } catch (const std::exception& e) {
        outcome.status = batch::kCouldNotStart;
        outcome.failure =
            connectionFile.empty() ? e.what() : db::withDefinitionFile(e.what(), connectionFile);
    }
    tool_support::ignoreTheSignalsOnceTheWorkIsOver();
    if (args.json) {
        std::cout << batch::jsonReport(outcome);
        if (!outcome.failure.empty()) std::cerr << outcome.failure << "\n";
        if (outcome.couldNotPreview) std::cerr << *outcome.couldNotPreview << "\n";
        if (outcome.refusedForTriggerEffects)
            std::cerr << preview::kRefusedForTriggerEffects << "\n";
    } else {
        std::cout << batch::textReport(outcome);
    }
    return reportDelivered(args, outcome.status);
}
