// Shows what the update procedure would do with two vendor codes and the
// options, or what finishing a run left half-done would do, statement by
// statement: every statement runs in one transaction that is rolled back,
// and none is sent while the triggers it would fire do what that rollback
// cannot undo, unless the operator allows it.

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "QuorlanVersion.h"
#include "db/Database.h"
#include "db/SqlConnection.h"
#include "db/Termination.h"
#include "journal/Journal.h"
#include "programs/preview/ExistingJournal.h"
#include "programs/preview/LockTimeout.h"
#include "programs/preview/Preview.h"
#include "programs/preview/ProgressGauge.h"
#include "programs/preview/Report.h"
#include "programs/support/CommandLine.h"
#include "programs/support/StandardOutput.h"
#include "programs/support/UsageError.h"

namespace {

constexpr int kCouldNotPreview = 2;

struct Arguments {
    preview::Ticks ticks;
    bool json = false;
    bool allowTriggerEffects = false;
    bool finish = false;
    bool version = false;
    std::vector<std::string> codes;
};

Arguments parse(int argc, char** argv) {
    Arguments args;
    // A code may begin with "-" after "--".
    std::vector<char*> options = tool_support::splitOperands(argc, argv, args.codes);
    tool_support::CommandLine line;
    line.flag({"--merge"}, [&] { args.ticks.merge = true; });
    line.flag({"--account-attribution"}, [&] { args.ticks.accountAttribution = true; });
    line.flag({"--center-vendor"}, [&] { args.ticks.centerVendor = true; });
    line.flag({"--json"}, [&] { args.json = true; });
    line.flag({"--allow-trigger-effects"}, [&] { args.allowTriggerEffects = true; });
    line.flag({"--finish"}, [&] { args.finish = true; });
    line.flag({"--version"}, [&] { args.version = true; });
    line.help({"--help", "-h"});
    if (!line.parse(static_cast<int>(options.size()), options.data()))
        throw tool_support::UsageError("");
    if (args.version) return args;
    if (args.finish) {
        // The journal's record is the request: a code or a tick here would
        // be one the finish does not use.
        if (!args.codes.empty() || args.ticks.merge || args.ticks.accountAttribution ||
            args.ticks.centerVendor) {
            throw tool_support::UsageError(
                "--finish takes the recorded request: no codes, no --merge, "
                "--account-attribution or --center-vendor");
        }
        return args;
    }
    if (args.codes.size() != 2) throw tool_support::UsageError("two codes are needed: OLD NEW");
    return args;
}

void sayJournalUnusable(const std::string& why) {
    std::cerr << "The run journal cannot be read (" << why
              << "); unfinished runs were not looked for.\n";
}

void usage(std::ostream& out, const char* program) {
    out << "usage: " << program << " [--merge] [--account-attribution] [--center-vendor] [--json]\n"
        << "       [--allow-trigger-effects] [--] OLD NEW\n"
        << "       " << program << " --finish [--json] [--allow-trigger-effects]\n"
        << "Shows what the vendor code update would do, statement by statement, in one\n"
        << "transaction rolled back at the end. Triggers that do what a rollback cannot\n"
        << "undo (sequences, autonomous transactions, ...) keep it from sending any\n"
        << "statement unless --allow-trigger-effects is given. It also says when the run\n"
        << "journal holds an update left unfinished on this database, which the window\n"
        << "offers to finish at its next start; --finish shows what finishing it would do,\n"
        << "with the recorded codes and options. Exit codes: 0 the real run would finish,\n"
        << "1 it would stop at a failure or leave tables behind, 2 could not preview, or\n"
        << "(--finish) nothing the window would finish.\n"
        << "--help prints this, --version the version.\n";
}

}  // namespace

int main(int argc, char** argv) {
    Arguments args;
    try {
        args = parse(argc, argv);
    } catch (const tool_support::UsageError& e) {
        // An empty text is the usage asked for.
        if (*e.what() == '\0') {
            usage(std::cout, argv[0]);
            return 0;
        }
        std::cerr << e.what() << "\n";
        usage(std::cerr, argv[0]);
        return kCouldNotPreview;
    }
    if (args.version) {
        std::cout << "quorlan-preview " QUORLAN_VERSION "\n";
        return 0;
    }
    // Ctrl-C and a polite kill end the work after the statement in flight.
    tool_support::endAfterTheStatementOnSignals();
    std::optional<std::string> journalUnusable;
    const std::unique_ptr<journal::Journal> journal = preview::existingJournal(journalUnusable);
    if (journalUnusable && !args.finish) sayJournalUnusable(*journalUnusable);
    std::string connectionFile;
    try {
        if (args.finish && journalUnusable)
            throw std::runtime_error("the run journal cannot be read: " + *journalUnusable);
        preview::Outcome outcome;
        if (args.finish && !journal) {
            // No journal, no run to finish: the database need not be asked.
            outcome.finishing = true;
        } else {
            db::Database database;
            connectionFile = database.SQLConnection1->connectionFile();
            database.SQLConnection1->holdOneTransaction(preview::lockTimeout());
            preview::ProgressGauge gauge(::isatty(STDERR_FILENO) ? stderr : nullptr);
            outcome = args.finish
                          ? preview::finish(database, gauge, *journal, args.allowTriggerEffects)
                          : preview::run(database, gauge, args.codes[0], args.codes[1], args.ticks,
                                         args.allowTriggerEffects, journal.get());
            gauge.clear();
            // The window keeps the bare text; here the operator is also told which
            // file was read, since a fresh install's file is all comments.
            if (outcome.couldNotPreview)
                outcome.couldNotPreview =
                    db::withDefinitionFile(*outcome.couldNotPreview, connectionFile);
            // The transaction is rolled back here, before the report goes out.
            database.SQLConnection1->close();
        }
        tool_support::ignoreTheSignalsOnceTheWorkIsOver();
        if (outcome.journalUnusable) sayJournalUnusable(*outcome.journalUnusable);
        if (args.json) {
            std::cout << preview::jsonReport(outcome);
            for (const std::string& notice : outcome.notices) std::cerr << notice << "\n";
            if (outcome.couldNotPreview)
                std::cerr << "Could not preview: " << *outcome.couldNotPreview << "\n";
            if (outcome.refusedForTriggerEffects)
                std::cerr << preview::kRefusedForTriggerEffects << "\n";
            if (const std::string why = preview::whyNotFinished(outcome); !why.empty())
                std::cerr << why << "\n";
        } else {
            std::cout << preview::textReport(outcome);
        }
        if (const std::optional<std::string> lost = tool_support::standardOutputLost()) {
            std::cerr << "Could not preview: the report could not be written to standard output ("
                      << *lost << ")\n";
            return kCouldNotPreview;
        }
        return preview::exitStatus(outcome);
    } catch (const std::exception& e) {
        tool_support::ignoreTheSignalsOnceTheWorkIsOver();
        const std::string why =
            connectionFile.empty() ? e.what() : db::withDefinitionFile(e.what(), connectionFile);
        if (args.json) {
            preview::Outcome failed;
            if (!args.codes.empty()) failed.oldCode = args.codes[0];
            failed.finishing = args.finish;
            failed.couldNotPreview = why;
            std::cout << preview::jsonReport(failed);
            std::cout.flush();
        }
        std::cerr << "Could not preview: " << why << "\n";
        return kCouldNotPreview;
    }
}
