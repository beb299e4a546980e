/*
 * Turns a list of old and new vendor codes into one ordered plan, then runs or previews it on a
 * single database. The command line becomes Arguments, pairsOf makes checked pairs of them, and
 * planKey hashes pairs and options into the key under which the journal finds an unfinished run of
 * the same command. run takes a preview and a real run along the same path up to the prepared
 * statements; there the preview works with a record that writes nothing, and the real run with the
 * journal. Both fill the caller's Outcome as they go, so what is known at a stop is still there.
 * The two reports read nothing but that Outcome.
 */
#include "programs/batch/BatchCommand.h"

#include <sodium.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <set>
#include <sstream>

#include "db/DbError.h"
#include "db/ProcedureScope.h"
#include "db/Termination.h"
#include "programs/preview/Report.h"
#include "programs/support/CommandLine.h"
#include "programs/support/FileText.h"
#include "programs/support/JsonWriter.h"
#include "programs/support/UsageError.h"
#include "vendor_code/BatchPlan.h"
#include "vendor_code/Mapping.h"
#include "vendor_code/MergePassword.h"
#include "vendor_code/RunRecord.h"
#include "vendor_code/TableName.h"
#include "vendor_code/TemporaryCodes.h"
#include "vendor_code/VendorColumnFacts.h"

namespace batch {

// Operands are split off first, so the option parser never meets a code that looks like an option.
// The options then only fill args; whether they go together is checked after all are read, so
// their order on the command line does not matter. Anything refused is thrown as a UsageError.
Arguments parse(int argc, char** argv) {
    Arguments args;
    // A code may begin with "-" after "--"; the mapping file's name is the option's value,
    // whatever it looks like.
    std::vector<char*> options = tool_support::splitOperands(
        argc, argv, args.codes, {"--mapping", "--databases", "--jobs", "--sections"});
    tool_support::CommandLine line;
    line.flag({"--merge"}, [&] { args.merge = true; });
    line.flag({"--account-attribution"}, [&] { args.accountAttribution = true; });
    line.flag({"--center-vendor"}, [&] { args.centerVendor = true; });
    line.flag({"--preview"}, [&] { args.preview = true; });
    line.flag({"--allow-trigger-effects"}, [&] { args.allowTriggerEffects = true; });
    line.flag({"--json"}, [&] { args.json = true; });
    line.option({"--mapping"}, [&](const std::string& file) { args.mappingFile = file; });
    line.option({"--databases"}, [&](const std::string& file) { args.databasesFile = file; });
    // Kept apart from args.jobs, which holds a number either way: only this tells a --jobs that
    // was typed from none, so that it can be refused without --databases.
    bool jobsGiven = false;
    line.option({"--jobs"}, [&](const std::string& value) {
        jobsGiven = true;
        int jobs = 0;
        // The whole value has to be the number: "8x" stops at the x and is refused, as are an
        // empty value, "+8" and a number too large for an int, which sets ec.
        auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), jobs);
        if (ec != std::errc() || end != value.data() + value.size() || jobs < 1 || jobs > kMostJobs)
            throw tool_support::UsageError("--jobs needs a number from 1 to " +
                                           std::to_string(kMostJobs));
        args.jobs = jobs;
    });
    line.option({"--sections"}, [&](const std::string& list) {
        std::size_t at = 0;
        // With "A,B" the names start at 0 and 2, and at = 4 ends the loop. The test is <= so that
        // "A," comes round once more at 2, the end of the text, and is refused for its empty last
        // name; an empty list is refused the same way.
        while (at <= list.size()) {
            const std::size_t comma = std::min(list.find(',', at), list.size());
            const std::string name = list.substr(at, comma - at);
            if (name.empty()) throw tool_support::UsageError("--sections names an empty section");
            args.sections.push_back(name);
            at = comma + 1;
        }
    });
    line.flag({"--version"}, [&] { args.version = true; });
    line.help({"--help", "-h"});
    if (!line.parse(static_cast<int>(options.size()), options.data()))
        throw tool_support::UsageError("");
    // Returned before the checks below, so that --version alone is not refused for want of a
    // mapping.
    if (args.version) return args;
    // The real run fires every trigger for real: there is nothing to allow.
    if (args.allowTriggerEffects && !args.preview)
        throw tool_support::UsageError("--allow-trigger-effects goes with --preview");
    if (args.mappingFile && !args.codes.empty())
        throw tool_support::UsageError("--mapping FILE or OLD NEW, not both");
    if (!args.databasesFile && (!args.sections.empty() || jobsGiven))
        throw tool_support::UsageError("--jobs and --sections go with --databases");
    // A chain's sections may each name their own mapping file.
    if (args.databasesFile && !args.mappingFile && args.codes.empty()) return args;
    // Exactly two codes: one alone or three are refused here, and with --databases too, since the
    // return above is only for no codes at all.
    if (!args.mappingFile && args.codes.size() != 2)
        throw tool_support::UsageError(
            "a mapping file (--mapping FILE) or two codes (OLD NEW) are needed");
    return args;
}

// The exit codes in this text are a promise to scripts and have to follow the statuses run and
// previewRun set. The same status means different things in the two modes: 1 is tables left behind
// in a real run, but also "would stop" in a preview.
void usage(std::ostream& out, const char* program) {
    out << "usage: " << program << " [--merge] [--account-attribution] [--center-vendor] [--json]\n"
        << "       [--preview [--allow-trigger-effects]] (--mapping FILE | [--] OLD NEW)\n"
        << "       " << program << " --databases FILE [--jobs N] [--sections A,B] [--merge]\n"
        << "       [--account-attribution] [--center-vendor] [--json] [--preview]\n"
        << "       [--mapping FILE | [--] OLD NEW]\n"
        << "Changes many vendor codes at once, as the window would change them one after\n"
        << "another: FILE holds one old,new pair a line (CSV, UTF-8; an optional header\n"
        << "old,new; blank lines and lines starting with # are skipped). The pairs are\n"
        << "ordered so that no code is renamed onto one that still has rows to move away,\n"
        << "cycles pass through a temporary code, and each step is a merge when the new\n"
        << "code is a vendor at its turn: a plan with a merge needs --merge and asks the\n"
        << "merge password once. The statements are batched, every one prepared before the\n"
        << "first change. The run is recorded in the run journal: after a stop, the same\n"
        << "command again goes on from where it stopped (quorlan-history lists it).\n"
        << "--preview prints the plan and runs it in one transaction rolled back at the end,\n"
        << "with the rows each table and column would change; as quorlan-preview, it sends\n"
        << "nothing where triggers would do what a rollback cannot undo, unless\n"
        << "--allow-trigger-effects is given (exit codes then: 0 the real run would finish,\n"
        << "1 it would stop or leave tables behind, 2 could not preview).\n"
        << "Exit codes: 0 finished, 1 finished with tables left behind by merges, 2 could\n"
        << "not start (bad file or arguments, no connection, refused), 3 stopped: run the\n"
        << "same command again to finish.\n"
        << "With --databases FILE [--jobs N] [--sections A,B], the same on every database\n"
        << "of FILE, a connection definition file with one section each (the section's\n"
        << "name names the database; Mapping=FILE in a section gives it a mapping of its\n"
        << "own), N at a time (16 by default): every database is checked first, then run;\n"
        << "--preview previews every checked database as it previews one, each in a\n"
        << "transaction of its own rolled back. Exit codes then, for the whole run: 0 all\n"
        << "finished, 1 all finished with tables left behind, 2 nothing could run, 3 some\n"
        << "stopped or could not be reached: run the same command again to finish them\n"
        << "(a preview: 0 every database would finish, 1 some would not, 2 none could be\n"
        << "previewed).\n"
        << "--help prints this, --version the version.\n";
}

// Both sources go through parseMapping, so two codes typed by hand are refused for the same
// reasons as a line of a file. Throws runtime_error for a file that cannot be read and lets
// MappingRefused through for one with bad content.
std::vector<vendor_code::MappingPair> pairsOf(const Arguments& args) {
    if (args.mappingFile) {
        // Read as empty, a file that is not there would be a plan of nothing, finished.
        std::error_code failed;
        // The error_code form answers false for a missing path instead of throwing. Only a regular
        // file passes, so a directory or a pipe is refused as well.
        if (!std::filesystem::is_regular_file(*args.mappingFile, failed) ||
            ::access(args.mappingFile->c_str(), R_OK) != 0)
            throw std::runtime_error("the mapping file " + *args.mappingFile + " cannot be read");
        return vendor_code::parseMapping(tool_support::readFile(*args.mappingFile));
    }
    // The two codes as a one-line file, so that they meet the file's checks; vendors OLD and
    // NEW are a pair like any other, not a header to leave out.
    auto quoted = [](const std::string& code) {
        // CSV quoting: a quote inside the code is doubled, so a"b becomes "a""b" and a comma in a
        // code does not split it into two fields.
        std::string text = "\"";
        for (char c : code) text += c == '"' ? std::string("\"\"") : std::string(1, c);
        return text + "\"";
    };
    std::vector<vendor_code::MappingPair> pairs;
    try {
        pairs = vendor_code::parseMapping(
            quoted(args.codes[0]) + "," + quoted(args.codes[1]) + "\n", false);
    } catch (const vendor_code::MappingRefused& e) {
        std::vector<vendor_code::MappingProblem> problems = e.problems();
        for (auto& problem : problems) problem.line = 0;
        throw vendor_code::MappingRefused(std::move(problems));
    }
    for (auto& pair : pairs) pair.line = 0;
    return pairs;
}

// The key says what "the same command" is: the two options and the pairs in their order. The
// mapping file's name, --merge and --preview are left out, so a renamed file with the same pairs
// still finds its run, and a preview finds the run it would go on with. Any change to the text
// hashed here, its first line included, hides the unfinished runs already in the journal from
// their own command.
std::string planKey(const std::vector<vendor_code::MappingPair>& pairs, const Arguments& args) {
    std::string text = "quorlan-batch 1\n";
    text += args.accountAttribution ? "account\n" : "-\n";
    text += args.centerVendor ? "center\n" : "-\n";
    for (const auto& pair : pairs) {
        // Each code goes in behind its length, so that no two lists of pairs give the same text
        // whatever characters the codes hold: A1 and B22 become "2:A13:B22".
        text += std::to_string(pair.oldCode.size()) + ":" + pair.oldCode +
                std::to_string(pair.newCode.size()) + ":" + pair.newCode + "\n";
    }
    // An unkeyed hash of 32 bytes, written as 64 hex digits; the buffer below has one byte more
    // for the terminating zero.
    unsigned char hash[32];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(text.data()),
                       text.size(), nullptr, 0);
    char hex[sizeof hash * 2 + 1];
    return sodium_bin2hex(hex, sizeof hex, hash, sizeof hash);
}

namespace {

// Seconds on the steady clock, good only for differences: setting the system's time during a run
// does not upset the estimate.
double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Minutes and seconds, rounded to the nearest second; minutes are not folded into hours, so 3725
// seconds reads "62:05".
std::string clock(double seconds) {
    const long s = std::lround(seconds);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

}  // namespace

// On a terminal one line is drawn over and over; elsewhere, as in a log file, whole lines are
// written and only when a table is done. The clock starts at the first call, so time spent
// planning and preparing is not in the estimate.
void ProgressLine::show(const vendor_code::BatchProgress& p) {
    if (m_started < 0) m_started = now();
    if (!m_terminal) {
        // One line for each table done, and nothing between.
        if (p.tablesDone > m_tablesSaid) {
            // Remembered so that the many calls within one table print nothing; if the count goes
            // from 1 to 3 between two calls, one line is written, for 3.
            m_tablesSaid = p.tablesDone;
            std::fprintf(m_out, "table %zu of %zu done (%s), statements %zu of %zu\n", p.tablesDone,
                         p.tablesTotal, p.table.c_str(), p.statementsDone, p.statementsTotal);
            std::fflush(m_out);
        }
        return;
    }
    constexpr std::size_t kCells = 30;
    // At least 1, as a plan may come to no statements and the next line divides by it.
    const std::size_t total = std::max<std::size_t>(p.statementsTotal, 1);
    // Whole cells only: 45 of 100 statements fill 45 * 30 / 100 = 13 of them. The min keeps kCells
    // - filled below from wrapping round should the count ever pass the total.
    const std::size_t filled = std::min(kCells, p.statementsDone * kCells / total);
    std::string line = "[" + std::string(filled, '#') + std::string(kCells - filled, '.') + "] " +
                       std::to_string(p.statementsDone) + "/" + std::to_string(p.statementsTotal) +
                       " statements, " + std::to_string(p.tablesDone) + "/" +
                       std::to_string(p.tablesTotal) + " tables";
    const double spent = now() - m_started;
    // The time left assumes the remaining statements take as long as the average so far: 20 of 100
    // done in 30 seconds gives 30 * 80 / 20 = 120, shown as "2:00 left". With none done there is
    // no average, and the division would be by zero.
    if (p.statementsDone > 0 && p.statementsDone < total) {
        line += ", " +
                clock(spent * static_cast<double>(total - p.statementsDone) /
                      static_cast<double>(p.statementsDone)) +
                " left";
    }
    // Padded to the widest line drawn so far, so that a shorter line covers the end of the longer
    // one before it, as when the time left drops away at the last statement.
    std::fprintf(m_out, "\r%-*s", static_cast<int>(m_width), line.c_str());
    std::fflush(m_out);
    m_width = std::max(m_width, line.size());
}

// Blanks the line and goes back to its start, so that the next output begins on a clean row. The
// width set to 0 makes a second call do nothing until show draws again.
void ProgressLine::clear() {
    if (!m_terminal || m_width == 0) return;
    std::fprintf(m_out, "\r%*s\r", static_cast<int>(m_width), "");
    std::fflush(m_out);
    m_width = 0;
}

namespace {

// The run journal as the batched run's record: each piece synced as done.
class JournalRecord final : public vendor_code::BatchRecord {
public:
    JournalRecord(journal::Journal& journal, std::int64_t id) : m_journal(journal), m_id(id) {}
    void unitDone(const std::string& unit) override { m_journal.unitDone(m_id, unit); }
    // Read from the journal at each call, so it holds what earlier attempts recorded as well as
    // this one.
    std::set<std::string> unitsDone() const override {
        const std::vector<std::string> done = m_journal.unitsDone(m_id);
        return {done.begin(), done.end()};
    }

private:
    // Not owned: the journal has to outlive this record.
    journal::Journal& m_journal;
    std::int64_t m_id;
};

// The preview records nothing; the pieces a stopped run recorded as done
// are done (none for a new run), as the same command again would find them.
class PreviewRecord final : public vendor_code::BatchRecord {
public:
    explicit PreviewRecord(std::set<std::string> done = {}) : m_done(std::move(done)) {}
    void unitDone(const std::string&) override {}
    std::set<std::string> unitsDone() const override { return m_done; }

private:
    // Fixed when the record is made: units the preview itself gets through are not added.
    std::set<std::string> m_done;
};

// How many codes one statement carries. The server tests every row a
// statement meets against each code of its list in turn, so a long list
// costs every row of the table; a short one costs a statement more. Through
// the embedded engine a statement costs next to nothing and the rows decide:
// five codes a statement (the benchmark's 200000-row renumbering, 3.3 s at
// sixteen, 3.0 s at five; four and six within 2 % of it), sixteen where a
// merge may fail, so that more of a merge's tables can go back from one
// statement. A statement that searches an unindexed key reads every row
// whatever it carries, but the engine takes longer to prepare a long search
// than to read the rows a few times more: 64 codes. Over a link each
// statement is an exchange: as many as the server takes, and no search, as
// one with all those codes takes the server longer to prepare than the
// plain statement's comparisons (the benchmark's renumbering at 20 ms one
// way: 85.6 s with it, 80.6 s without).
vendor_code::BatchLimits batchLimits(const db::DatabaseIdentity& identity) {
    vendor_code::BatchLimits limits;
    // An empty server name is how the embedded engine is told from a server. For a server the two
    // list lengths stay as BatchLimits sets them, and only the search is turned off.
    if (identity.server.empty()) {
        limits.inListValues = 5;
        limits.mergeInListValues = 16;
        limits.searchCodes = 64;
    } else {
        limits.searchCodes = 0;
    }
    return limits;
}

// The run's name in the journal, which halfDoneText later shows to the operator: "north: mapping
// codes.csv (3 pairs)" for section north, or "A1 -> B2" for two codes. Without a mapping file it
// counts on both codes being there, as parse makes sure.
std::string title(const Arguments& args, const std::vector<vendor_code::MappingPair>& pairs) {
    const std::string section = args.section.empty() ? "" : args.section + ": ";
    if (args.mappingFile)
        return section + "mapping " + *args.mappingFile + " (" + std::to_string(pairs.size()) +
               " pairs)";
    return section + args.codes[0] + " -> " + args.codes[1];
}

// Rethrows the failure to sort it by type, and always leaves a text for the reports. The specific
// types are caught before std::exception so that a requested end and a lost connection keep their
// own states; everything else is Failed. The pointer must not be null, so it is called from within
// a catch block.
journal::State stopState(const std::exception_ptr& failure, std::string& text) {
    try {
        std::rethrow_exception(failure);
    } catch (const db::TerminationRequested&) {
        text = "the program was asked to end";
        return journal::State::Terminated;
    } catch (const db::DbError& e) {
        // The server's own words when there are any; what() is the fallback.
        text = e.serverReason().empty() ? e.what() : e.serverReason();
        return e.connectionLost() ? journal::State::ConnectionLost : journal::State::Failed;
    } catch (const std::exception& e) {
        text = e.what();
    } catch (...) {
        text = "unknown failure";
    }
    return journal::State::Failed;
}

}  // namespace

namespace {

// The tables the plan's statements update, as the trigger catalogue names them.
std::vector<std::string> tablesUpdated(const vendor_code::BatchRun& batched) {
    std::vector<std::string> tables;
    for (const vendor_code::TableWork& work : batched.work())
        tables.push_back(vendor_code::TableName(work.table).display());
    return tables;
}

// The batched run in the preview's one transaction, and what it says of the
// real run: as quorlan-preview judges it, a failure that says nothing of the
// real run (a lost connection, an interruption, rows the real run would wait
// for) means the preview could not tell.
void previewRun(db::DataAccess& data, vendor_code::BatchRun& batched,
                vendor_code::BatchRecord& record, ProgressLine& progress, Outcome& outcome) {
    try {
        db::ProcedureScope procedure(data);
        // Into the outcome as it goes: a stop keeps what came before it.
        batched.execute(record, outcome.batch, [&](const auto& p) { progress.show(p); });
    } catch (const db::TerminationRequested&) {
        outcome.couldNotPreview = "interrupted";
    } catch (const db::DbError& e) {
        if (e.connectionLost()) {
            outcome.couldNotPreview = e.what();
        } else if (e.lockConflict() && data.waitsOnLocks()) {
            // Only where the real run would wait for those rows. On a connection that does not
            // wait, the same conflict would stop the real run too, so it goes to the next branch
            // and counts as a stop.
            outcome.couldNotPreview = preview::kRowsLockedVerdict;
            outcome.rowsLocked = true;
        } else {
            stopState(std::current_exception(), outcome.failure);
            outcome.previewStopped = true;
        }
    } catch (...) {
        stopState(std::current_exception(), outcome.failure);
        outcome.previewStopped = true;
    }
    // After the catch blocks, so that the bar is gone before anything is reported, however the run
    // ended.
    progress.clear();
    // A merge passes a table over where the rows are held; the real run
    // would have waited for them instead.
    for (const vendor_code::SkippedTable& table : outcome.batch.passedOver) {
        // A reason already set, such as an interruption, is kept: the first one is what the
        // verdict gives.
        if (table.lockConflict && data.waitsOnLocks() && !outcome.couldNotPreview) {
            outcome.couldNotPreview = preview::kRowsLockedVerdict;
            outcome.rowsLocked = true;
        }
    }
    // Not being able to tell outranks what was seen: tables passed over before a lost connection
    // do not make it "would leave tables behind". A stop and tables left behind share one status,
    // and previewStopped tells them apart for the verdict.
    if (outcome.couldNotPreview) {
        outcome.status = kCouldNotStart;
    } else if (outcome.previewStopped || !outcome.batch.passedOver.empty()) {
        outcome.status = kLeftTablesBehind;
    } else {
        outcome.status = kFinished;
    }
}

}  // namespace

// For callers that have a journal at hand; the form below also takes none, for a preview.
void run(const Arguments& args, db::DataAccess& data, journal::Journal& journal,
         const std::function<std::string()>& askPassword, ProgressLine& progress,
         Outcome& outcome) {
    run(args, data, &journal, askPassword, progress, outcome);
}

// Everything up to the journal entry may throw, and the caller gets the exception: no change has
// been sent and no new run recorded by then. Once the entry stands, a failure of the statements is
// caught here, written to the journal and returned as kStopped.
void run(const Arguments& args, db::DataAccess& data, journal::Journal* journalOrNone,
         const std::function<std::string()>& askPassword, ProgressLine& progress,
         Outcome& outcome) {
    // The journal is used further down without another test: either a stopped run was found in it,
    // or the preview has already returned.
    if (!journalOrNone && !args.preview)
        throw std::logic_error("a batch that changes anything needs the run journal");
    outcome.preview = args.preview;
    // Before the database is asked anything, so a bad mapping is refused first.
    const std::vector<vendor_code::MappingPair> pairs = pairsOf(args);
    const db::DatabaseIdentity identity = data.databaseIdentity();
    const journal::Database database = vendor_code::journalDatabase(identity);
    outcome.database = database.name;
    const std::string key = planKey(pairs, args);

    // A preview looks too, so that it shows what the same command would go on with. No journal
    // means no stopped run, and the plan is made new.
    const std::optional<journal::Run> stopped =
        journalOrNone ? journalOrNone->unfinishedPlanOn(database, key) : std::nullopt;
    if (stopped) {
        // The plan and its temporary codes as they were begun: the codes
        // have moved since, so the file's checks would no longer hold.
        vendor_code::readPlanText(journalOrNone->planText(stopped->id), outcome.plan,
                                  outcome.temporary);
        outcome.runId = stopped->id;
        outcome.resumed = true;
    } else {
        vendor_code::checkMappingAgainst(data, pairs);
        outcome.plan =
            vendor_code::planFor(data, pairs, args.accountAttribution, args.centerVendor);
    }
    // Checked for a resumed plan as well: --merge is no part of the key, so the command typed
    // again without it still finds its run.
    vendor_code::refuseMergesUnlessAllowed(outcome.plan, args.merge);
    if (merges(outcome.plan) && !args.preview) {
        // Ended before the question, since askPassword may wait long for an answer and the
        // transaction the reads shared should not stay open meanwhile.
        data.endSharedTransaction();
        if (!vendor_code::merge_password::matches(askPassword()))
            throw vendor_code::PlanRefused("password Error!");
    }

    vendor_code::BatchRun batched(data, outcome.plan, vendor_code::vendorColumnFacts(data),
                                  batchLimits(identity));
    if (args.preview) {
        // Before any statement, as quorlan-preview: its rollback would not
        // undo what these triggers do.
        outcome.triggerEffects =
            preview::flagTriggers(preview::readTriggerCatalogue(data), tablesUpdated(batched));
        // The effects stay in the outcome so that the reports can list what the refusal is about;
        // sent stays false, as no statement of the plan has gone out.
        if (!outcome.triggerEffects.empty() && !args.allowTriggerEffects) {
            outcome.refusedForTriggerEffects = true;
            outcome.status = kCouldNotStart;
            return;
        }
        batched.countRows();
    }
    if (!outcome.resumed) {
        // Only for a new run: a resumed one has to use the codes it began with, read back above,
        // because rows may already stand under them.
        const std::vector<std::string> values =
            vendor_code::valuesNeedingTemporaryCodes(batched.work());
        // The picked codes must not meet any code the plan itself uses: its own temporary codes
        // and both sides of every step. A plan of A1 -> B2 and B2 -> C3 avoids A1, B2 and C3,
        // whether or not they are in the database yet.
        std::vector<std::string> avoid = outcome.plan.temporaryCodes;
        for (const auto& step : outcome.plan.steps) {
            avoid.push_back(step.oldCode);
            avoid.push_back(step.newCode);
        }
        const std::vector<std::string> codes =
            values.empty() ? std::vector<std::string>{}
                           : vendor_code::pickTemporaryCodes(data, values.size(), avoid);
        // Value i gets code i, so pickTemporaryCodes has to give as many codes as it was asked
        // for. The map is keyed by codeKey, not by the value as written.
        for (std::size_t i = 0; i < values.size(); ++i)
            outcome.temporary[vendor_code::codeKey(values[i])] = codes[i];
    }
    batched.setTemporaryCodes(outcome.temporary);
    if (!args.holdStatements) batched.dropStatementsOnceChecked();
    // After the temporary codes are set, and before the journal entry: if a statement cannot be
    // prepared, the exception leaves with no new run recorded and no row changed.
    batched.prepare();
    outcome.statementsTotal = batched.statementsTotal();

    if (args.preview) {
        std::set<std::string> done;
        if (outcome.resumed) {
            const std::vector<std::string> units = journalOrNone->unitsDone(*outcome.runId);
            done.insert(units.begin(), units.end());
        }
        PreviewRecord record(std::move(done));
        // Set before the run, not after: a preview that stops halfway has sent statements too, and
        // the closing words depend on it.
        outcome.sent = true;
        previewRun(data, batched, record, progress, outcome);
        return;
    }

    journal::Journal& journal = *journalOrNone;
    journal::Request summary;
    summary.merge = merges(outcome.plan);
    summary.accountAttribution = args.accountAttribution;
    summary.centerVendor = args.centerVendor;
    // A resumed run keeps its id, and through it the units execute will find done. A new one
    // stores the plan text with its temporary codes, the very text readPlanText takes up after a
    // stop. Either way the entry comes before the first change, so that a killed run leaves a
    // trace to go on from.
    if (outcome.resumed) {
        journal.beginAttempt(*outcome.runId);
    } else {
        outcome.runId =
            journal.beginPlan(database, summary, journal::RunKind::Plan, title(args, pairs), key,
                              vendor_code::planText(outcome.plan, outcome.temporary),
                              batched.unitsTotal(), args.parentRun);
    }
    JournalRecord record(journal, *outcome.runId);
    // Kept up by the progress calls so that a stop can name the table; empty if the run stops
    // before the first of them.
    std::string lastTable;
    try {
        db::ProcedureScope procedure(data);
        outcome.batch = batched.execute(record, [&](const vendor_code::BatchProgress& p) {
            lastTable = p.table;
            progress.show(p);
        });
    } catch (...) {
        progress.clear();
        // An end asked for, a lost connection and a failed statement all return as kStopped; the
        // state written to the journal is what tells them apart.
        const journal::State state = stopState(std::current_exception(), outcome.failure);
        journal.stopped(*outcome.runId, state, {"", lastTable, ""}, outcome.failure);
        // Fetched from the run itself, since execute threw and outcome.batch was never assigned.
        // The preview does without this, as it hands its outcome in to be filled.
        outcome.batch.statementsSent = batched.statementsSent();
        outcome.status = kStopped;
        return;
    }
    progress.clear();
    // The journal gets the names alone; column, key and reason are only in this outcome's reports.
    std::vector<std::string> passedOver;
    for (const auto& table : outcome.batch.passedOver) passedOver.push_back(table.name);
    journal.finished(*outcome.runId, passedOver);
    outcome.status = outcome.batch.passedOver.empty() ? kFinished : kLeftTablesBehind;
}

const char* modeWord(vendor_code::TVendorCodeMode mode) {
    return mode == vendor_code::TVendorCodeMode::Merge ? "merge" : "rename";
}

std::size_t mergeSteps(const vendor_code::Plan& plan) {
    std::size_t merging = 0;
    for (const auto& step : plan.steps)
        if (step.mode == vendor_code::TVendorCodeMode::Merge) ++merging;
    return merging;
}

// Goes by the plan's steps, not by --merge: with the option given but no step that merges, no
// password is asked and the journal records no merge.
bool merges(const vendor_code::Plan& plan) { return mergeSteps(plan) > 0; }

void writeStepLine(std::ostream& out, std::size_t number, const vendor_code::PlanStep& step,
                   bool withLine) {
    out << "  " << number << ". " << step.oldCode << " -> " << step.newCode << "  "
        << modeWord(step.mode);
    if (withLine && step.line > 0) out << "  (line " << step.line << ")";
    if (step.temporary) out << "  (temporary code, breaks a cycle)";
    out << "\n";
}

namespace {

// Rows by table and column, as a table like quorlan-preview's statements.
std::string changedLines(const std::vector<vendor_code::ChangedRows>& changed) {
    // Starts at the width of the heading TABLE. Widths are counted in display cells, not bytes, so
    // that names in wide characters still line up.
    std::size_t tableWidth = 5;
    for (const auto& c : changed) tableWidth = std::max(tableWidth, preview::displayWidth(c.table));
    std::string text =
        preview::padded("TABLE", tableWidth + 2) + preview::padded("COLUMN", 19) + "ROWS\n";
    std::int64_t total = 0;
    // A missing count is not zero: it shows as "-" and adds nothing, and the total says so. Counts
    // of 3, none and 4 give "Total: 7 rows" and the note.
    bool uncounted = false;
    for (const auto& c : changed) {
        text += preview::padded(c.table, tableWidth + 2) + preview::padded(c.column, 19) +
                (c.rows ? std::to_string(*c.rows) : "-") + "\n";
        total += c.rows.value_or(0);
        uncounted = uncounted || !c.rows;
    }
    text += "Total: " + std::to_string(total) + " rows";
    if (uncounted) text += " and those the server gave no count for (-)";
    return text + "\n";
}

}  // namespace

// The order counts: rowsLocked comes with couldNotPreview set to the same verdict, which is a
// whole sentence of its own and would otherwise get the other prefix in front of it. The default
// takes a status with only a failure text to explain it.
std::string previewVerdict(const Outcome& o) {
    if (o.refusedForTriggerEffects) return preview::kRefusedForTriggerEffects;
    if (o.rowsLocked) return preview::kRowsLockedVerdict;
    if (o.couldNotPreview) return preview::kCouldNotPreview + *o.couldNotPreview;
    switch (o.status) {
        case kFinished:
            return preview::kWouldFinish;
        case kLeftTablesBehind:
            return o.previewStopped ? preview::kWouldStop : preview::kWouldLeaveTablesBehind;
        default:
            return preview::kCouldNotPreview + o.failure;
    }
}

namespace {

// The words a script compares, so they are part of the output's format. A preview refused for its
// triggers is "could-not-preview" here; refused_for_trigger_effects sets it apart.
const char* outcomeWord(const Outcome& o) {
    if (o.preview) {
        switch (o.status) {
            case kFinished:
                return "would-finish";
            case kLeftTablesBehind:
                return o.previewStopped ? "would-stop" : "would-leave-tables-behind";
            default:
                return "could-not-preview";
        }
    }
    return o.status == kFinished           ? "finished"
           : o.status == kLeftTablesBehind ? "left-tables-behind"
           : o.status == kStopped          ? "stopped"
                                           : "could-not-start";
}

}  // namespace

// What both modes share comes first; the preview then ends with its verdict and returns, and the
// rest is for real runs only. A resumed or stopped outcome must have its runId, which run sets
// before either can be reported.
std::string textReport(const Outcome& o) {
    std::ostringstream out;
    if (o.preview) out << "Preview (everything rolled back):\n";
    if (o.resumed) {
        out << "Run " << *o.runId
            << (o.preview ? " stopped earlier: this is what the same command again would do.\n"
                          : " goes on where it stopped.\n");
    }
    out << "Plan, " << o.plan.steps.size() << " steps:\n";
    for (std::size_t i = 0; i < o.plan.steps.size(); ++i)
        writeStepLine(out, i + 1, o.plan.steps[i], true);
    if (o.preview && merges(o.plan)) out << "The real run will ask for the merge password.\n";
    if (!o.triggerEffects.empty()) out << preview::triggerLines(o.triggerEffects, true);
    for (const auto& [table, why] : o.batch.oneByOne)
        out << "Table " << table << " went one request at a time: " << why << "\n";
    if (o.preview && !o.batch.changed.empty()) out << "\n" << changedLines(o.batch.changed) << "\n";
    for (const auto& table : o.batch.passedOver) {
        out << "Left behind: " << table.name << " (" << table.column << ")";
        if (!table.uniqueKey.empty()) out << ": its rows would duplicate key " << table.uniqueKey;
        if (!table.reason.empty()) out << ": " << table.reason;
        out << "\n";
    }
    if (o.preview) {
        // The count is given only for a preview that got to its end; after a stop or an
        // interruption it would read as the size of the whole plan.
        if (o.sent && !o.previewStopped && !o.couldNotPreview)
            out << o.batch.statementsSent << " statements sent.\n";
        if (o.previewStopped) out << "The real run would stop here: " << o.failure << "\n";
        out << "\n" << previewVerdict(o) << "\n";
        // sent is also true for a plan that came to no statements, so the last argument asks for
        // the total as well.
        out << preview::closingWords(o.triggerEffects, o.sent, o.sent && o.statementsTotal > 0);
        return out.str();
    }
    out << o.batch.statementsSent << " statements sent.\n";
    switch (o.status) {
        case kFinished:
            out << "Finished.\n";
            break;
        case kLeftTablesBehind:
            out << "Finished, with the tables above left behind.\n";
            break;
        case kStopped:
            out << "Stopped: " << o.failure
                << "\nRun the same command again to finish what is left (run " << *o.runId
                << " in quorlan-history).\n";
            break;
        default:
            out << "Could not start: " << o.failure << "\n";
    }
    return out.str();
}

void writeSteps(tool_support::JsonWriter& json, const vendor_code::Plan& plan) {
    json.beginArray();
    for (const auto& step : plan.steps) {
        json.beginObject();
        json.key("old");
        json.value(step.oldCode);
        json.key("new");
        json.value(step.newCode);
        json.key("mode");
        // Here the word is "normal", where the text report's modeWord says "rename": using
        // modeWord would change what scripts read.
        json.value(step.mode == vendor_code::TVendorCodeMode::Merge ? "merge" : "normal");
        json.key("line");
        json.value(static_cast<std::int64_t>(step.line));
        json.key("temporary");
        json.value(step.temporary);
        json.endObject();
    }
    json.endArray();
}

// Every key is written in both modes and for every outcome, with lists left empty where there is
// nothing to tell, so a script need not test whether a key is there.
std::string jsonReport(const Outcome& o) {
    tool_support::JsonWriter json;
    json.beginObject();
    json.key("database");
    json.value(o.database);
    json.key("run");
    json.value(o.runId);
    json.key("preview");
    json.value(o.preview);
    json.key("resumed");
    json.value(o.resumed);
    json.key("steps");
    writeSteps(json, o.plan);
    json.key("one_by_one");
    json.beginArray();
    for (const auto& [table, why] : o.batch.oneByOne) {
        json.beginObject();
        json.key("table");
        json.value(table);
        json.key("why");
        json.value(why);
        json.endObject();
    }
    json.endArray();
    json.key("passed_over");
    json.beginArray();
    for (const auto& table : o.batch.passedOver) {
        json.beginObject();
        json.key("table");
        json.value(table.name);
        json.key("column");
        json.value(table.column);
        json.key("unique_key");
        json.value(table.uniqueKey);
        json.key("reason");
        json.value(table.reason);
        json.endObject();
    }
    json.endArray();
    json.key("changed_rows");
    json.beginArray();
    for (const auto& c : o.batch.changed) {
        json.beginObject();
        json.key("table");
        json.value(c.table);
        json.key("column");
        json.value(c.column);
        json.key("rows");
        json.value(c.rows);
        json.endObject();
    }
    json.endArray();
    json.key("refused_for_trigger_effects");
    json.value(o.refusedForTriggerEffects);
    json.key("trigger_effects");
    preview::triggerEffectsJson(json, o.triggerEffects);
    json.key("statements_sent");
    json.value(static_cast<std::int64_t>(o.batch.statementsSent));
    json.key("outcome");
    json.value(outcomeWord(o));
    // As quorlan-preview's: why the preview could not tell, so that a script
    // never takes an empty list for "no change".
    json.key("error");
    if (o.couldNotPreview) {
        json.value(*o.couldNotPreview);
    } else if (o.preview && o.status == kCouldNotStart && !o.refusedForTriggerEffects) {
        // For a preview that failed without previewRun giving a reason. A refusal over triggers is
        // left out, as it has its own key and no failure text.
        json.value(o.failure);
    } else {
        json.null();
    }
    json.key("failure");
    json.value(o.failure);
    json.key("exit_status");
    json.value(static_cast<std::int64_t>(o.status));
    json.endObject();
    return json.text() + "\n";
}

}  // namespace batch
